/* The C limit of start-up in startup.py: writes one byte to descriptor 7 (the caller's socket, as a
 * door is handed it) or, given "stdout", to standard output, and ends. */
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const int fd = argc > 1 && strcmp(argv[1], "stdout") == 0 ? 1 : 7;
    return write(fd, "\377", 1) == 1 ? 0 : 1;
}
