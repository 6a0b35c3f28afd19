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

} // namespace pegola::line
