/* Preloaded into the door by kill_while_saving.py to stand for a sick disk, without root.
 *
 * PEGOLA_SHIM_NOSPACE_AFTER=n   writes to regular files fail with ENOSPC once n bytes have gone to them
 *                               (a full disk; n = 0: no room at all, n > 0: a file cut off part way)
 * PEGOLA_SHIM_READ_ONLY=1       creating, writing, renaming and removing files fails with EROFS (a
 *                               folder mounted read-only; root ignores mode bits, so chmod is no test)
 *
 * Only relative paths and paths under PEGOLA_SHIM_FOLDER are refused, so that the door can still open
 * its line and its terminal. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long long budget = -1; /* -1: writes are not limited */
static int read_only;
static const char *folder;

__attribute__((constructor)) static void configure(void)
{
    const char *after = getenv("PEGOLA_SHIM_NOSPACE_AFTER");
    if (after && *after) budget = atoll(after);
    const char *ro = getenv("PEGOLA_SHIM_READ_ONLY");
    read_only = ro && *ro == '1';
    folder = getenv("PEGOLA_SHIM_FOLDER");
}

static int in_folder(const char *path)
{
    if (!path) return 0;
    if (path[0] != '/') return 1;
    return folder && *folder && strncmp(path, folder, strlen(folder)) == 0;
}

static int changes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

#define REAL(name)                                                                                              \
    static __typeof__(name) *real_##name;                                                                     \
    if (!real_##name) real_##name = (__typeof__(name) *)dlsym(RTLD_NEXT, #name)

ssize_t write(int fd, const void *data, size_t count)
{
    REAL(write);
    struct stat info;
    if (budget >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        if ((long long)count > budget) count = (size_t)budget;
        ssize_t done = real_write(fd, data, count);
        if (done > 0) budget -= done;
        return done;
    }
    return real_write(fd, data, count);
}

static int refused_open(const char *path, int flags)
{
    if (read_only && changes(flags) && in_folder(path)) {
        errno = EROFS;
        return 1;
    }
    return 0;
}

static mode_t mode_of(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char *path, int flags, ...)
{
    REAL(open);
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (refused_open(path, flags)) return -1;
    return real_open(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    REAL(open64);
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (refused_open(path, flags)) return -1;
    return real_open64(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    REAL(openat);
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (refused_open(path, flags)) return -1;
    return real_openat(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    REAL(openat64);
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (refused_open(path, flags)) return -1;
    return real_openat64(dir, path, flags, mode);
}

FILE *fopen(const char *path, const char *how)
{
    REAL(fopen);
    if (read_only && strpbrk(how, "wa+") && in_folder(path)) {
        errno = EROFS;
        return NULL;
    }
    return real_fopen(path, how);
}

FILE *fopen64(const char *path, const char *how)
{
    REAL(fopen64);
    if (read_only && strpbrk(how, "wa+") && in_folder(path)) {
        errno = EROFS;
        return NULL;
    }
    return real_fopen64(path, how);
}

int rename(const char *from, const char *to)
{
    REAL(rename);
    if (read_only && (in_folder(from) || in_folder(to))) {
        errno = EROFS;
        return -1;
    }
    return real_rename(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    REAL(renameat);
    if (read_only && (in_folder(from) || in_folder(to))) {
        errno = EROFS;
        return -1;
    }
    return real_renameat(from_dir, from, to_dir, to);
}

int unlink(const char *path)
{
    REAL(unlink);
    if (read_only && in_folder(path)) {
        errno = EROFS;
        return -1;
    }
    return real_unlink(path);
}

int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir);
    if (read_only && in_folder(path)) {
        errno = EROFS;
        return -1;
    }
    return real_mkdir(path, mode);
}
