// The caller's line as start-up chooses it from the drop file and the options: the tty line by port as
// it has always been, a descriptor the BBS left open, or the door's own standard input and output.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/control/command_options.h"
#include "door/control/drop_file.h"
#include "door/line/charset_line.h"
#include "door/line/clear_home_line.h"
#include "door/line/host_connection.h"
#include "door/line/line.h"
#include "door/line/line_layer.h"
#include "door/line/telnet_line.h"
#include "door/line/tty_line.h"

namespace pegola::control {

enum class LineKind { serial_port, inherited_tty, inherited_socket, standard_streams, connected_socket };

struct LineChoice {
    LineKind kind = LineKind::serial_port;
    int handle = -1; // the inherited descriptor, or the connection the door made
    bool telnet = false;
    line::Charset charset = line::Charset::cp437;
    // The caller's terminal is asked during the RIP probe whether it shows UTF-8.
    bool ask_charset = false;
    // What the sysop is told once of how the line was chosen, when the drop file alone did not say it.
    std::string note{};
    // --connect's HOST:PORT while the connection is yet to be made (handle -1 until then).
    std::string connect_to{};

    // The caller is on the door's own standard input and output, where no sysop console may be drawn.
    bool on_door_terminal() const { return kind == LineKind::standard_streams; }
    // The descriptors the caller's bytes pass through, as far as the door was handed them.
    std::vector<int> caller_descriptors() const
    {
        if (kind == LineKind::standard_streams) return {0, 1};
        if ((kind == LineKind::inherited_tty || kind == LineKind::inherited_socket ||
             kind == LineKind::connected_socket) &&
            handle >= 0)
            return {handle};
        return {};
    }

    // A tty as a serial line, whose caller's terminal homes the cursor on a clear as BBS terminals do.
    bool serial() const { return kind == LineKind::serial_port || kind == LineKind::inherited_tty; }

    // Whether the line differs from the tty line by port, byte for byte as it has always been.
    bool layered() const
    {
        return kind != LineKind::serial_port || telnet || charset != line::Charset::cp437 || ask_charset;
    }
};

// A line the door cannot use, found before anything was sent; report names the handle and the reason.
struct UnusableLine {
    std::string report;
};

// The line the drop file and the options name. --stdio wins over whatever the drop file says of the
// port; DOOR32.SYS comm types 1 and 2 hand over a descriptor, which must be open and of the fitting
// kind (a terminal, a connected socket), or UnusableLine is thrown. Never a guess at a device. What the
// known hosts hand over beyond their drop file's fields (known_hosts.h) counts: comm type 2 with handle -1
// is the caller on standard input and output, as --stdio says; a Synchronet socket carries no telnet.
// --connect names a connection still to be made (connect_to), which connect_chosen_line makes.
LineChoice choose_line(const DropFile& drop, const CommandOptions& options);

// Makes the connection a choice names (connect_to), once the choice is known and the sysop's console is up,
// waiting for at most 10 seconds unless wait ends it sooner (a hang-up, F10). A connection that cannot be
// made, or a wait ended, is an UnusableLine naming the address and the reason.
void connect_chosen_line(LineChoice& choice, const line::ConnectWait& wait = {});

// Whether a DOOR32.SYS comm type 0 hands over the caller's socket after all: the host is known to do so
// (WWIV), and the handle is a connected socket other than standard input and output.
bool local_caller_hands_socket(const DropFile& drop);

// Where start-up puts the chosen line, under the line the door holds.
class LinePlace {
public:
    virtual ~LinePlace() = default;
    // May throw UnusableLine: standard input and output that cannot carry a caller (not open, or /dev/null).
    virtual void build(const LineChoice& choice) = 0;
    // Start-up has chosen the caller's line (a local caller included), before anything is sent or drawn.
    virtual void chosen(const LineChoice&) {}
    // The telnet commands the caller has sent so far (see TelnetLine); nullopt when the line speaks no telnet.
    virtual std::optional<std::string> caller_telnet_commands() const { return std::nullopt; }
    // F10 has sent the caller away: closing the line lets no more of the output go that the caller holds.
    virtual void stop_waiting_for_output() {}
    // The caller's character set from now on, once the terminal has answered.
    virtual void set_charset(line::Charset charset) = 0;
};

// Keeps the line the door was given: for visits on a test's line.
class KeepLine final : public LinePlace {
public:
    void build(const LineChoice&) override {}
    void set_charset(line::Charset) override {}
};

// The door's line in the program: every operation goes to the stack built last, the tty line by port until
// start-up builds another.
class CallerLine final : public line::LineLayer, public LinePlace {
public:
    explicit CallerLine(std::function<bool()> abandon_waits);
    ~CallerLine() override;
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    void build(const LineChoice& choice) override;
    void set_charset(line::Charset charset) override;
    void stop_waiting_for_output() override { output_abandoned_ = true; }
    std::optional<std::string> caller_telnet_commands() const override;
    void chosen(const LineChoice& choice) override
    {
        if (when_chosen_) when_chosen_(choice);
    }
    // What the program does once the line is known: draw the sysop's console, say where reports go.
    void when_chosen(std::function<void(const LineChoice&)> action) { when_chosen_ = std::move(action); }

private:
    line::HomeAfterClear home_after_clear(line::Charset charset) const;
    // A stream line whose sends gather until the door waits, as the tty line's do.
    std::unique_ptr<line::Line> gathering(int read_fd, int write_fd) const;

    bool output_abandoned_ = false;
    // The host's hang-up, or F10 once taken: every kind's closing then stops waiting for its output to go.
    std::function<bool()> abandon_waits_;
    std::function<void(const LineChoice&)> when_chosen_;
    line::TtyLine tty_;
    // Bottom first; each layer sits over the one before it.
    std::vector<std::unique_ptr<line::Line>> stack_;
    line::CharsetLine* charset_ = nullptr;
    line::ClearHomeLine* home_ = nullptr;
    line::TelnetLine* telnet_ = nullptr;
    bool serial_ = true;
};

} // namespace pegola::control
