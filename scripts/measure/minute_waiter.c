/* The C limit of an idle door's memory in idle_memory.py: waits on the caller's socket (descriptor 7)
 * and wakes once a minute, as a door at a prompt does for its minute tick, reading what comes. */
#include <poll.h>
#include <unistd.h>

int main(void)
{
    for (;;) {
        struct pollfd line = {7, POLLIN, 0};
        const int ready = poll(&line, 1, 60000);
        if (ready > 0) {
            char byte[16];
            if (read(7, byte, sizeof byte) <= 0) return 0;
        }
    }
}
