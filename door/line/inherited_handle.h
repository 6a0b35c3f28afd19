// What kind of descriptor a BBS left open for the door, told before any line is built on it.
#pragma once

#include <string>

namespace pegola::line {

enum class HandleKind {
    not_open,         // no such descriptor
    connected_socket, // a stream socket with a peer: a telnet caller
    terminal,         // a tty or pty: a serial caller
    other,            // open, but neither (a file, a pipe, a listening or unconnected socket)
};

struct HandleCheck {
    HandleKind kind = HandleKind::not_open;
    std::string reason; // one line naming the handle and what it is, for the sysop's report
};

HandleCheck check_inherited_handle(int handle);

// Why standard input and output cannot carry a caller, or empty text. Each must be open, and not /dev/null: a
// host that left them closed finds them there, since the door opens every closed one of 0 to 2 on it at start.
std::string standard_streams_problem();

// What a descriptor is, for the sysop's hosting report: "closed", "a terminal (/dev/pts/3)", "a connected
// socket (127.0.0.1:2323)", "a pipe", "a regular file (/tmp/x)", "/dev/null" ...
std::string describe_descriptor(int fd);

} // namespace pegola::line
