#include "door/control/caller_line.h"

#include <unistd.h>

#include "door/line/inherited_handle.h"
#include "door/line/stream_line.h"

namespace pegola::control {

namespace {

bool telnet_wanted(TelnetChoice choice, bool by_line)
{
    switch (choice) {
    case TelnetChoice::on: return true;
    case TelnetChoice::off: return false;
    case TelnetChoice::by_line: return by_line;
    }
    return by_line;
}

int handed_descriptor(const DropFile& drop, line::HandleKind wanted, const char* wanted_text)
{
    if (!drop.handle)
        throw UnusableLine{"Handle '" + drop.handle_text + "' of the DOOR32.SYS drop file is not a descriptor number"};
    line::HandleCheck check = line::check_inherited_handle(*drop.handle);
    if (check.kind != wanted)
        throw UnusableLine{check.reason + "; DOOR32.SYS comm type " + drop.comm_type_text + " needs " + wanted_text};
    return *drop.handle;
}

} // namespace

LineChoice choose_line(const DropFile& drop, const CommandOptions& options)
{
    if (options.stdio) return {LineKind::standard_streams, -1, telnet_wanted(options.telnet, false)};
    if (!drop.door32) return {LineKind::serial_port, -1, telnet_wanted(options.telnet, false)};
    switch (drop.comm_type) {
    case CommType::local: return {LineKind::serial_port, -1, false}; // start-up opens no line for it
    case CommType::serial:
        return {LineKind::inherited_tty, handed_descriptor(drop, line::HandleKind::terminal, "a terminal"),
                telnet_wanted(options.telnet, false)};
    case CommType::telnet:
        return {LineKind::inherited_socket,
                handed_descriptor(drop, line::HandleKind::connected_socket, "a connected socket"),
                telnet_wanted(options.telnet, true)};
    case CommType::unknown: break;
    }
    throw UnusableLine{"Comm type '" + drop.comm_type_text +
                       "' of the DOOR32.SYS drop file names no line (0 local, 1 serial, 2 telnet)"};
}

CallerLine::CallerLine(std::function<bool()> abandon_waits) : abandon_waits_(abandon_waits), tty_(abandon_waits)
{
    top_ = &tty_;
}

CallerLine::~CallerLine() = default;

void CallerLine::build(const LineChoice& choice)
{
    stack_.clear();
    top_ = &tty_;
    switch (choice.kind) {
    case LineKind::serial_port: break;
    case LineKind::inherited_tty: tty_.use_inherited(choice.handle); break;
    case LineKind::inherited_socket:
        stack_.push_back(std::make_unique<line::StreamLine>(choice.handle, choice.handle, abandon_waits_));
        break;
    case LineKind::standard_streams:
        stack_.push_back(std::make_unique<line::StreamLine>(STDIN_FILENO, STDOUT_FILENO, abandon_waits_));
        break;
    }
    if (!stack_.empty()) top_ = stack_.back().get();
}

} // namespace pegola::control
