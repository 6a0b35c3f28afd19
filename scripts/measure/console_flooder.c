/* One flooder of a node's console socket, for console_flood.py: connects as fast as the door's queue
 * takes connections until SIGTERM, then prints how many it made. Mode "close" closes each at once, "who"
 * sends "who" first, "silent" holds up to 64 that ask nothing and replaces each the door closes.
 *
 *     console_flooder PATH close|who|silent
 */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static volatile sig_atomic_t stopped = 0;
static void stop(int number) { (void)number; stopped = 1; }

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    const int who = strcmp(argv[2], "who") == 0, silent = strcmp(argv[2], "silent") == 0;
    signal(SIGTERM, stop);
    signal(SIGPIPE, SIG_IGN);
    long made = 0;
    struct pollfd held[64];
    int holding = 0;
    while (!stopped) {
        if (silent && holding == 64) {
            poll(held, holding, 10);
            for (int i = 0; i < holding; ++i)
                if (held[i].revents & (POLLIN | POLLHUP)) {
                    char bytes[64];
                    if (recv(held[i].fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) continue;
                    close(held[i].fd);
                    held[i--] = held[--holding];
                }
            continue;
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) return 1;
        if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
            close(fd);
            if (errno == EAGAIN) usleep(100); /* the queue is full: its turn comes */
            continue;
        }
        ++made;
        if (silent) {
            held[holding++] = (struct pollfd){.fd = fd, .events = POLLIN};
            continue;
        }
        if (who) send(fd, "who\n", 4, MSG_NOSIGNAL);
        close(fd);
    }
    printf("%ld\n", made);
    return 0;
}
