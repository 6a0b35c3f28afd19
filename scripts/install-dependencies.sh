#!/usr/bin/env bash
# Installs what building and testing PEGOLA needs, when it is missing (Debian or Ubuntu, as root or with sudo).
set -euo pipefail

needed=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || needed+=(cmake)
have g++ || needed+=(g++)
have make || needed+=(make)
[ -f /usr/include/gtest/gtest.h ] || needed+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || needed+=(libgmock-dev)
have pkg-config || needed+=(pkg-config)
[ -f /usr/include/libtelnet.h ] || needed+=(libtelnet-dev)
[ -f /usr/include/utf8proc.h ] || needed+=(libutf8proc-dev)
if [ "${1:-}" = "--tests" ]; then
    have faketime || needed+=(faketime)
    have socat || needed+=(socat)
    have clang-format || needed+=(clang-format)
    # The manual pages' lint, and the Debian package's making and checking.
    have mandoc || needed+=(mandoc)
    have dpkg-shlibdeps || needed+=(dpkg-dev)
    have file || needed+=(file) # cpack finds the programs whose libraries it names by it
    have lintian || needed+=(lintian)
    # The league's end-to-end tests run a real mailer per board (Debian puts it in /usr/sbin).
    have binkd || [ -x /usr/sbin/binkd ] || needed+=(binkd)
    have strace || needed+=(strace) # save_calls.py counts a save's system calls with it
    # The measuring scripts read the door's screens with pyte; their smoke run follows ctest.
    /usr/bin/python3 -c "import pyte" 2>/dev/null || needed+=(python3-pyte)
fi

if [ ${#needed[@]} -gt 0 ]; then
    echo "Installing: ${needed[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${needed[@]}" >/dev/null
fi
