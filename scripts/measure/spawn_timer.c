/* The launcher of startup.py: starts a program once and times it from the moment before posix_spawn,
 * so that door and reference are timed alike and the Python around it costs neither of them.
 *
 *   spawn_timer first-byte DIR PROGRAM [ARG]...   a TCP connection over 127.0.0.1 is made; its accepted
 *       end is the program's descriptor 7 (as a BBS hands a telnet caller to a door), standard input is
 *       /dev/null, output and error go to /dev/null; the time until the first byte reached the caller's
 *       end is printed, then the program is killed. That time is the kernel's receive timestamp of the
 *       byte (SO_TIMESTAMPNS), not the moment this launcher got to run again: a program that goes on
 *       working after its first byte keeps a launcher that shares its CPU waiting, and one that ends
 *       at once does not, though the byte was on the socket as early. The moment the launcher saw the
 *       byte is printed as well.
 *   spawn_timer exit DIR PROGRAM [ARG]...         standard output to /dev/null; the time until the
 *       program has ended, and its minor page faults, are printed
 *
 * Printed: one line, "MICROSECONDS MINOR-FAULTS STATUS SEEN-MICROSECONDS" (faults and status of the killed
 * program in first-byte mode are what it had done by then; in exit mode both times are the end). The program
 * runs in DIR. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Receive timestamps are on the real-time clock. */
static double real_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* The microseconds from start (real time) until the kernel received the first byte waiting on fd, or a
 * negative number when no timestamp came with it. */
static double arrival_after(int fd, double start)
{
    char byte;
    char control[CMSG_SPACE(sizeof(struct timespec))];
    struct iovec data = {&byte, 1};
    struct msghdr message = {.msg_iov = &data, .msg_iovlen = 1, .msg_control = control,
                             .msg_controllen = sizeof control};
    if (recvmsg(fd, &message, MSG_DONTWAIT) != 1) return -1;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            struct timespec t;
            memcpy(&t, CMSG_DATA(c), sizeof t);
            return t.tv_sec * 1e6 + t.tv_nsec / 1e3 - start;
        }
    }
    return -1;
}

static void die(const char *what)
{
    perror(what);
    exit(2);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: spawn_timer first-byte|exit DIR PROGRAM [ARG]...\n");
        return 2;
    }
    const int first_byte = strcmp(argv[1], "first-byte") == 0;
    if (chdir(argv[2]) != 0) die("chdir");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int caller = -1;
    if (first_byte) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr *)&address, &length) != 0)
            die("listen");
        caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (caller < 0 || setsockopt(caller, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            connect(caller, (struct sockaddr *)&address, sizeof address) != 0)
            die("connect");
        const int door_end = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (door_end < 0) die("accept");
        close(listener);
        /* dup2 onto 7 clears close-on-exec there */
        posix_spawn_file_actions_adddup2(&actions, door_end, 7);
    }
    pid_t pid;
    const double start_real = real_us();
    const double start = now_us();
    if (posix_spawn(&pid, argv[3], &actions, NULL, argv + 3, environ) != 0) die("posix_spawn");
    double end = 0;
    if (first_byte) {
        struct pollfd wait = {caller, POLLIN, 0};
        if (poll(&wait, 1, 10000) != 1) {
            fprintf(stderr, "spawn_timer: no byte within 10 s\n");
            kill(pid, SIGKILL);
            return 1;
        }
        end = now_us();
        kill(pid, SIGKILL);
    }
    const double seen = end - start;
    double took = seen;
    if (first_byte) {
        const double arrival = arrival_after(caller, start_real);
        if (arrival < 0) {
            fprintf(stderr, "spawn_timer: the byte came without its receive timestamp\n");
            return 1;
        }
        took = arrival;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) die("wait4");
    if (!first_byte) took = now_us() - start;
    printf("%.1f %ld %d %.1f\n", took, usage.ru_minflt, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
           first_byte ? seen : took);
    return 0;
}
