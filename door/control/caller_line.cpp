/*
 * Decides what carries the caller's bytes and stacks the layers they pass through. choose_line
 * settles the kind of line from the drop file and the options, connect_chosen_line fills in the
 * descriptor when the choice names a host, and build then makes the layers, so a choice with a
 * host needs them in that order. What the door sends goes down through the clear-and-home layer,
 * the character set and, if wanted, telnet to the stream or the serial line. A choice that cannot
 * work is thrown as UnusableLine.
 */
#include "door/control/caller_line.h"

#include <chrono>
#include <string>
#include <string_view>
#include <unistd.h>

#include "core/descriptor.h"
#include "door/base/report_text.h"
#include "door/control/known_hosts.h"
#include "door/control/sysop_reports.h"
#include "door/line/inherited_handle.h"
#include "door/line/stream_line.h"

namespace pegola::control {

namespace {

// An explicit option wins; by_line is what the kind of line suggests when the option leaves it
// open.
bool telnet_wanted(TelnetChoice choice, bool by_line)
{
    switch (choice) {
    case TelnetChoice::on: return true;
    case TelnetChoice::off: return false;
    case TelnetChoice::by_line: return by_line;
    }
    return by_line;
}

std::string shown(std::string_view field) { return shown_in_report(field); }

// Returns the drop file's descriptor only after checking that it is of the kind the comm type
// calls for, so a wrong number is refused here and not at the first read or write.
int handed_descriptor(const DropFile& drop, line::HandleKind wanted, const char* wanted_text)
{
    if (!drop.handle)
        throw UnusableLine{"Handle '" + shown(drop.handle_text) +
                           "' of the DOOR32.SYS drop file is not a descriptor number"};
    line::HandleCheck check = line::check_inherited_handle(*drop.handle);
    if (check.kind != wanted)
        throw UnusableLine{check.reason + "; DOOR32.SYS comm type " + shown(drop.comm_type_text) + " needs " +
                           wanted_text};
    return *drop.handle;
}

// A host that listens on a port of its own answers at once, or not at all.
constexpr std::chrono::seconds connect_patience{10};

// The order of the tests is the precedence: a host to connect to, then standard streams, then the
// drop file. A handle of -1 means that the line needs none from the drop file or, for a host, that
// it is not connected yet.
LineChoice choose_kind(const DropFile& drop, const CommandOptions& options)
{
    if (options.connect) {
        LineChoice choice{LineKind::connected_socket, -1, telnet_wanted(options.telnet, false)};
        choice.connect_to = *options.connect;
        return choice;
    }
    if (options.stdio) return {LineKind::standard_streams, -1, telnet_wanted(options.telnet, false)};
    if (!drop.door32) return {LineKind::serial_port, -1, telnet_wanted(options.telnet, false)};
    switch (drop.comm_type) {
    case CommType::local: {
        if (!local_caller_hands_socket(drop)) return {LineKind::serial_port, -1, false}; // no line opened for it
        // The handle can be dereferenced because local_caller_hands_socket is true only when there
        // is one.
        LineChoice choice{LineKind::inherited_socket, *drop.handle, telnet_wanted(options.telnet, true)};
        choice.note = rules_for(drop).note;
        return choice;
    }
    case CommType::serial:
        return {LineKind::inherited_tty, handed_descriptor(drop, line::HandleKind::terminal, "a terminal"),
                telnet_wanted(options.telnet, false)};
    case CommType::telnet: {
        const HostRules host = rules_for(drop);
        if (host.no_handle_is_standard_streams) {
            LineChoice choice{LineKind::standard_streams, -1, telnet_wanted(options.telnet, false)};
            choice.note = host.note;
            return choice;
        }
        LineChoice choice{LineKind::inherited_socket,
                          handed_descriptor(drop, line::HandleKind::connected_socket, "a connected socket"),
                          telnet_wanted(options.telnet, !host.socket_is_plain_bytes)};
        // The note goes along only when the host's rule decided against telnet; with an explicit
        // on or off the rule had no say.
        if (host.socket_is_plain_bytes && options.telnet == TelnetChoice::by_line) choice.note = host.note;
        return choice;
    }
    case CommType::unknown: break;
    }
    throw UnusableLine{"Comm type '" + shown(drop.comm_type_text) +
                       "' of the DOOR32.SYS drop file names no line (0 local, 1 serial, 2 telnet)"};
}

} // namespace

void connect_chosen_line(LineChoice& choice, const line::ConnectWait& wait)
{
    // A choice without a host, or one that already has its descriptor, is left alone, so a second
    // call does not connect again.
    if (choice.connect_to.empty() || choice.handle >= 0) return;
    line::HostConnection connection = line::connect_to_host(choice.connect_to, connect_patience, wait);
    if (!connection) throw UnusableLine{connection.error()};
    choice.handle = *connection;
}

// The drop file's fields are tested first, and the descriptor itself is examined only when they
// allow a socket. Comparing open files as well as numbers also rules out a duplicate of standard
// input or output under another number.
bool local_caller_hands_socket(const DropFile& drop)
{
    if (!drop.door32 || drop.comm_type != CommType::local || !drop.handle ||
        !rules_for(drop).local_handle_may_be_socket)
        return false;
    const int handle = *drop.handle;
    // Standard input and output are wwivd's own in this mode; a socket on them is --stdio's to take.
    if (handle == STDIN_FILENO || handle == STDOUT_FILENO || core::same_open_file(handle, STDIN_FILENO) ||
        core::same_open_file(handle, STDOUT_FILENO))
        return false;
    return line::check_inherited_handle(handle).kind == line::HandleKind::connected_socket;
}

LineChoice choose_line(const DropFile& drop, const CommandOptions& options)
{
    LineChoice choice = choose_kind(drop, options);
    choice.charset = options.charset == CharsetChoice::utf8 ? line::Charset::utf8 : line::Charset::cp437;
    // With detect the line starts in code page 437, and set_charset can change it later without a
    // new build.
    choice.ask_charset = options.charset == CharsetChoice::detect;
    return choice;
}

// A socket passes the same descriptor for both directions, standard streams one for each.
std::unique_ptr<line::Line> CallerLine::gathering(int read_fd, int write_fd) const
{
    auto stream = std::make_unique<line::StreamLine>(read_fd, write_fd, abandon_waits_);
    stream->gather_sends();
    return stream;
}

// The wait test captures this, so the object must stay where it was made. tty_ is built from
// abandon_waits_, which must therefore be declared before it in the class: members are initialised
// in that order, whatever this list says.
CallerLine::CallerLine(std::function<bool()> abandon_waits)
    : LineLayer(tty_),
      abandon_waits_([this, hang_up = std::move(abandon_waits)] { return output_abandoned_ || hang_up(); }),
      tty_(abandon_waits_)
{
    tty_.gather_sends();
}

CallerLine::~CallerLine() = default;

void CallerLine::build(const LineChoice& choice)
{
    // Looked at here, where the program's own descriptors are taken, and before anything is sent.
    if (choice.kind == LineKind::standard_streams)
        if (std::string problem = line::standard_streams_problem(); !problem.empty()) throw UnusableLine{problem};
    // The layer below is set back to tty_ and the raw pointers are cleared before the stack is
    // emptied, so none of them is left pointing at a destroyed layer. This also lets build run
    // again for another choice.
    set_below(tty_);
    charset_ = nullptr;
    home_ = nullptr;
    telnet_ = nullptr;
    stack_.clear();
    // The stack holds pointers, so a layer stays at its address when the vector grows and the
    // references to it hold.
    auto push = [this](std::unique_ptr<line::Line> layer) {
        set_below(*layer);
        stack_.push_back(std::move(layer));
    };
    switch (choice.kind) {
    case LineKind::serial_port: break;
    case LineKind::inherited_tty: tty_.use_inherited(choice.handle); break;
    case LineKind::inherited_socket:
    case LineKind::connected_socket: push(gathering(choice.handle, choice.handle)); break;
    case LineKind::standard_streams: push(gathering(STDIN_FILENO, STDOUT_FILENO)); break;
    }
    if (choice.telnet) {
        // Telnet sits beneath the character set, so its own command bytes are not converted as
        // text.
        auto telnet = std::make_unique<line::TelnetLine>(below());
        telnet_ = telnet.get();
        push(std::move(telnet));
    }
    auto charset = std::make_unique<line::CharsetLine>(below(), choice.charset);
    charset_ = charset.get();
    push(std::move(charset));
    // Whatever the character set: a host may turn the door's code page 437 into UTF-8 itself, for a terminal
    // that leaves the cursor where it was. A serial caller keeps the bytes it always had.
    serial_ = choice.serial();
    // home_after_clear reads serial_, which must be set before this call.
    auto home = std::make_unique<line::ClearHomeLine>(below(), home_after_clear(choice.charset));
    home_ = home.get();
    push(std::move(home));
}

// The answer is no only for a serial caller in code page 437.
line::HomeAfterClear CallerLine::home_after_clear(line::Charset charset) const
{
    return !serial_ || charset == line::Charset::utf8 ? line::HomeAfterClear::yes : line::HomeAfterClear::no;
}

// An empty optional tells a line without telnet from a telnet caller whose commands are an empty
// string.
std::optional<std::string> CallerLine::caller_telnet_commands() const
{
    if (!telnet_) return std::nullopt;
    return telnet_->caller_commands();
}

// Both layers change together because the homing depends on the character set: a serial caller
// moved to UTF-8 goes from no to yes. Before build both pointers are null and nothing happens.
void CallerLine::set_charset(line::Charset charset)
{
    if (charset_) charset_->set_charset(charset);
    if (home_) home_->set_home(home_after_clear(charset));
}

} // namespace pegola::control
