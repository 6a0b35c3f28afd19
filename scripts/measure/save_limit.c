/* The C save limit of restart_nodes.py: what a node's save at a board's restart cannot do without, and
 * nothing else. Started as the door is, on a caller's connection that is its descriptor 7, in the door
 * folder; it opens the door's lock file, says "ready" and waits for a byte on the connection. On that byte
 * it answers a line (as the door shows "Updating Records..."), takes one exclusive flock on the lock file,
 * counts its turn there, reads the four data files the door reads on a save, and replaces the player file
 * when its turn is one of the first PLAYER, the colour bulletin in the first COLOUR turns and the mono
 * bulletin in the first MONO, as the door does (a new file beside each, written with the bytes read,
 * fsynced, renamed over it), lets the lock go, syncs the folder when it renamed, and writes "saved" on the
 * connection: the moment the driver times, as it times the door's scores question. It then waits for the
 * connection to close.
 *
 *   save_limit PLAYER COLOUR MONO      (in the door folder; descriptor 7 the connection)
 *
 * A failure is written on the connection ("failed: ...") and ends it with status 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

enum { line = 7, most_bytes = 1 << 20 };

static const char *const data_files[] = {"PEGOLA.dat", "champion.txt", "color.ans", "mono.txt"};
/* The ones a writing save of a restart may replace, in the order of the arguments: the player file and the
 * two bulletins (the champion stays unbeaten). */
static const int replaced[] = {0, 2, 3};

static char bytes[4][most_bytes];
static ssize_t lengths[4];

static void say(const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(line, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) exit(1);
        text += n;
        left -= (size_t)n;
    }
}

static void fail(const char *what, const char *name)
{
    char text[512];
    snprintf(text, sizeof text, "failed: %s %s: %s\r\n", what, name, strerror(errno));
    say(text);
    exit(1);
}

static void read_whole(int index)
{
    const int fd = open(data_files[index], O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open", data_files[index]);
    ssize_t got = 0, n;
    while ((n = read(fd, bytes[index] + got, (size_t)(most_bytes - got))) > 0) got += n;
    if (n < 0) fail("read", data_files[index]);
    lengths[index] = got;
    close(fd);
}

static void replace(int index)
{
    char temporary[256];
    snprintf(temporary, sizeof temporary, ".%s.%ld.limit", data_files[index], (long)getpid());
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("create", temporary);
    for (ssize_t done = 0, n; done < lengths[index]; done += n)
        if ((n = write(fd, bytes[index] + done, (size_t)(lengths[index] - done))) < 0) fail("write", temporary);
    if (fsync(fd) != 0) fail("fsync", temporary);
    if (close(fd) != 0) fail("close", temporary);
    if (rename(temporary, data_files[index]) != 0) fail("rename", temporary);
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: save_limit PLAYER COLOUR MONO\n");
        return 2;
    }
    long first_turns[3];
    for (int r = 0; r < 3; ++r) first_turns[r] = strtol(argv[r + 1], NULL, 10);
    const int lock = open("PEGOLA.lck", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) fail("open", "PEGOLA.lck");
    say("ready\r\n");

    char key[64];
    ssize_t n;
    while ((n = read(line, key, sizeof key)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return 1;
    say("Updating Records...\r\n");

    while (flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) fail("flock", "PEGOLA.lck");
    int64_t turn = 0;
    if (pread(lock, &turn, sizeof turn, 0) != (ssize_t)sizeof turn) turn = 0;
    const int64_t next = turn + 1;
    if (pwrite(lock, &next, sizeof next, 0) != (ssize_t)sizeof next) fail("pwrite", "PEGOLA.lck");
    for (int index = 0; index < 4; ++index) read_whole(index);
    int writes = 0;
    for (int r = 0; r < 3; ++r)
        if (turn < first_turns[r]) {
            replace(replaced[r]);
            writes = 1;
        }
    close(lock); /* the lock goes with the last descriptor of it */

    if (writes) {
        const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || fsync(folder) != 0) fail("fsync", ".");
        close(folder);
    }
    say("saved\r\n");
    while ((n = read(line, key, sizeof key)) != 0)
        if (n < 0 && errno != EINTR) break;
    return 0;
}
