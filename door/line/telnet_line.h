// Telnet over a byte stream: the protocol is taken out of what the caller sends, and escaped in what the door
// sends. The door speaks the network virtual terminal's binary-clean subset a BBS caller expects.
#pragma once

#include "door/line/line_layer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace pegola::line {

// Negotiation, subnegotiation and other commands never reach line_has_input or line_read_byte. At line_open the
// door offers WILL ECHO and WILL SGA, once; it accepts BINARY both ways and refuses every other option. CR NUL
// and CR LF from the caller are one CR (ENTER); a 0xFF the door sends goes out doubled. Memory stays bounded
// whatever the caller sends: every subnegotiation is dropped whole before the protocol sees it, since none of
// the options the door agrees to has one (and one for an option refused, compression say, must start nothing).
// The answers to the caller's negotiation are output like the door's own, so while the queue below is full the
// caller's further bytes are left unread: a caller who floods negotiation and reads nothing holds back only
// their own input.
class TelnetLine final : public LineLayer {
public:
    // The stream is not owned and must outlive the telnet line.
    explicit TelnetLine(Line& stream);
    ~TelnetLine() override;
    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    void line_open(const LineSettings& settings, std::int16_t& irq) override;
    // Reads away what has arrived through the protocol, so that the caller's negotiation is still answered.
    void line_purge_input() override;
    std::int16_t line_has_input() override;
    std::uint8_t line_read_byte() override;
    void line_send(std::string_view bytes) override;
    // None while the caller's bytes are left unread: a readable stream would wake every wait.
    int wait_handle() const override;

    // The caller's telnet commands so far, in the order they came, each once ("DO SGA, WILL TTYPE, SB NAWS"),
    // for the sysop's hosting report; empty when the caller has sent none.
    std::string caller_commands() const;

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(const telnet_event_t& event);
    void take_data(const char* bytes, std::size_t size);
    // Copies bytes to kept without any subnegotiation.
    void drop_subnegotiations(std::string_view bytes, std::string& kept);
    void take_command(unsigned char byte, std::string& kept);
    void note_command(std::uint8_t command, std::uint8_t option);
    // Feeds at most limit bytes of the stream through the protocol, stopping once some data is decoded.
    void pull(std::size_t limit, bool stop_at_data);
    void start_protocol();

    telnet_t* telnet_ = nullptr;
    std::string decoded_; // the caller's data not yet read, from decoded_next_ on
    std::size_t decoded_next_ = 0;
    bool after_cr_ = false; // the last data byte was CR: a NUL or LF right after it is its tail
    // Where the stream stands in the protocol, followed only far enough to take subnegotiations out.
    enum class Scan { data, command, negotiated_option, option, subnegotiation, subnegotiation_command };
    Scan scan_ = Scan::data;
    std::uint8_t command_ = 0;                  // the command byte after the last IAC
    std::basic_string<std::uint16_t> commands_; // each command and option seen, as command * 256 + option
};

} // namespace pegola::line
