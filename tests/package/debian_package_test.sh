#!/usr/bin/env bash
# The Debian package as a sysop gets it: made by cpack from the build, unpacked into a scratch folder
# (nothing is installed on this machine), its files, fields and dependencies read back with dpkg-deb,
# checked by lintian, and its programs run from where they were unpacked.
# Usage: debian_package_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
scratch="$(cd "$scratch" && pwd -P)"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect_equal() { # what, expected, actual
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

if ! cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAILED: cpack -G DEB"
    exit 1
fi
version="$("$build_dir/pegola" --version | sed -n 's/.*Version # *//p')"
architecture="$(dpkg --print-architecture)"
package="$scratch/out/pegola_${version}_${architecture}.deb"
if [ ! -f "$package" ]; then
    echo "FAILED: no pegola_${version}_${architecture}.deb; cpack made: $(ls "$scratch/out")"
    exit 1
fi

# Every entry is root's; the programs may be run by all, everything else read by all.
listing="$(dpkg-deb -c "$package")"
bad_owner="$(echo "$listing" | awk '$2 != "root/root"')"
[ -z "$bad_owner" ] || fail "entries not owned by root: $bad_owner"
files="$(echo "$listing" | awk '$1 !~ /^d/ { print $1, $6 }' | sort -k2)"
expect_equal "the package's files" "-rwxr-xr-x ./usr/games/pegola
-rwxr-xr-x ./usr/games/pegola-setup
-rwxr-xr-x ./usr/games/pegola-sysop
-rw-r--r-- ./usr/share/doc/pegola/MEASUREMENTS.md
-rw-r--r-- ./usr/share/doc/pegola/README.md
-rw-r--r-- ./usr/share/doc/pegola/changelog.gz
-rw-r--r-- ./usr/share/doc/pegola/copyright
-rw-r--r-- ./usr/share/games/pegola/PEGOLA.HLP
-rw-r--r-- ./usr/share/lintian/overrides/pegola
-rw-r--r-- ./usr/share/man/man6/pegola-setup.6.gz
-rw-r--r-- ./usr/share/man/man6/pegola-sysop.6.gz
-rw-r--r-- ./usr/share/man/man6/pegola.6.gz" "$files"

expect_equal "Package" pegola "$(dpkg-deb -f "$package" Package)"
expect_equal "Version, as pegola --version says" "$version" "$(dpkg-deb -f "$package" Version)"
expect_equal "Architecture" "$architecture" "$(dpkg-deb -f "$package" Architecture)"
expect_equal "Section" games "$(dpkg-deb -f "$package" Section)"
depends="$(dpkg-deb -f "$package" Depends)"

# Pedantic lintian: no error and no warning, and none of the hardening tags (stack protector,
# _FORTIFY_SOURCE, relro, -z now, PIE) whatever their level.
# The one override the package carries is shown too, so that no other can hide a tag.
lintian --pedantic --fail-on error,warning --display-info --show-overrides "$package" >"$scratch/lintian.log" 2>&1
status=$?
grep -vE '^running with root privileges' "$scratch/lintian.log"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings (status $status)"
hardening="$(grep -E 'hardening-' "$scratch/lintian.log" | grep -v '^O: ')"
[ -z "$hardening" ] || fail "lintian says the programs lack hardening: $hardening"
overridden="$(grep '^O: ' "$scratch/lintian.log")"
expect_equal "what the package's overrides hide" \
    "O: pegola: hardening-no-fortify-functions [usr/games/pegola-setup]" "$overridden"

root="$scratch/root"
dpkg-deb -x "$package" "$root" || fail "dpkg-deb -x"

# Depends names exactly the packages of the shared libraries the unpacked programs need: each library
# one that dpkg-shlibdeps found, and none that is linked in (the C++ runtime) left behind.
needed_packages() {
    local program library path
    for program in "$root"/usr/games/*; do
        for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            # "name => path", or the loader's own line, which names it by its path alone.
            path="$(ldd "$program" | awk -v name="$library" '$1 == name { print $3; exit }
                                                                 $1 ~ "/" name "$" { print $1; exit }')"
            [ -n "$path" ] || { echo "no-library-found-for-$library"; continue; }
            # The path as the loader finds it, or the file it links to; under /usr or not (merged /usr).
            for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
                dpkg -S "$candidate" 2>/dev/null | sed 's/:.*//' && break
            done | head -1
        done
    done | sort -u
}
expected_depends="$(needed_packages)"
named_depends="$(echo "$depends" | tr ',' '\n' | sed -E 's/^ *//; s/[ (].*//' | sort -u)"
[ -n "$expected_depends" ] || fail "no package found for the libraries the programs need"
expect_equal "the packages named by Depends ($depends)" "$expected_depends" "$named_depends"
for page in pegola pegola-setup pegola-sysop; do
    cmp -s <(zcat "$root/usr/share/man/man6/$page.6.gz") "$source_dir/docs/man/$page.6" ||
        fail "the packaged $page.6 is not the one in docs/man"
done
cmp -s "$root/usr/share/games/pegola/PEGOLA.HLP" "$source_dir/data/PEGOLA.HLP" || fail "the packaged PEGOLA.HLP differs"

expect_equal "the unpacked pegola --version" "PEGOLA Version # $version" "$("$root/usr/games/pegola" --version 2>&1)"
"$root/usr/games/pegola-sysop" --version >/dev/null 2>&1 || fail "the unpacked pegola-sysop --version"

# Setup alone makes a fresh folder ready, the instructions included, from the unpacked data folder.
door="$scratch/door"
mkdir "$door"
(cd "$door" && printf '%s\n' 3 'Night Owl BBS' Ann Lee /bbs/node1/door32.sys NONE NONE 30 U |
    "$root/usr/games/pegola-setup" >"$scratch/setup.out" 2>&1)
status=$?
expect_equal "pegola-setup's exit status" 0 "$status"
expect_equal "the door's folder" "PEGOLA.HLP PEGOLA.dat Pegola.cfg board.txt champion.txt" "$(cd "$door" && echo *)"
expect_equal "Pegola.cfg" "$(printf 'Night Owl BBS\r\nAnn\r\nLee\r\n/bbs/node1/door32.sys\r\nNONE\r\nNONE\r\n30\r\nU\r\nx')" \
    "$(cat "$door/Pegola.cfg"; printf x)"
cmp -s "$door/PEGOLA.HLP" "$root/usr/share/games/pegola/PEGOLA.HLP" || fail "the copied PEGOLA.HLP differs"
grep -qxF "Copied $root/usr/share/games/pegola/PEGOLA.HLP into this folder." "$scratch/setup.out" ||
    fail "setup did not say where the instructions came from: $(cat "$scratch/setup.out" | tail -3)"

# ... and the sysop's tool publishes that folder's scores.
expect_equal "the unpacked pegola-sysop scores json in the new folder" "{
  \"month_started\": \"$(sed -n 's/^"","\([0-9-]*\)",""\r$/\1/p' "$door/PEGOLA.dat")\",
  \"ranking\": [],
  \"last_month_champion\": null,
  \"all_time_champion\": null
}" "$("$root/usr/games/pegola-sysop" --folder "$door" scores json 2>&1)"

[ "$failures" -eq 0 ] && echo "debian package: $(basename "$package") builds, unpacks, passes lintian and sets up a folder"
exit $((failures > 0))
