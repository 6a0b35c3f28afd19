#include "door/line/telnet_line.h"

#include <cstddef> // libtelnet.h uses size_t without including its header

#include <libtelnet.h>

namespace pegola::line {
namespace {

// What the door does for each option when the caller asks: WILL/WONT for the door's side, DO/DONT for the
// caller's. libtelnet answers by RFC 1143, so a caller (or a BBS before the door) that has agreed already gets
// no second answer, and everything missing here is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Bytes taken from the stream per piece fed to the protocol.
constexpr std::size_t kPiece = 512;
// Per look for input: a caller sending nothing but commands must not keep the door in here.
constexpr std::size_t kPullLimit = 8 * 1024;
constexpr std::size_t kPurgeLimit = 64 * 1024;
// The most of one subnegotiation kept; libtelnet would grow its buffer to 16 KiB and then take the rest of an
// overlong one for data. Nothing the door reads in a subnegotiation is near this long.
constexpr std::size_t kSubnegotiationLimit = 1024;

constexpr unsigned char kIac = TELNET_IAC, kSb = TELNET_SB, kSe = TELNET_SE;

} // namespace

TelnetLine::TelnetLine(Line& stream) : LineLayer(stream) { start_protocol(); }

TelnetLine::~TelnetLine()
{
    if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetLine::start_protocol()
{
    if (telnet_ != nullptr) telnet_free(telnet_);
    telnet_ = telnet_init(kOptions, &TelnetLine::on_event, 0, this);
    decoded_.clear();
    decoded_next_ = 0;
    after_cr_ = false;
    scan_ = Scan::data;
}

void TelnetLine::line_open(const LineSettings& settings, std::int16_t& irq)
{
    below().line_open(settings, irq);
    start_protocol();
    if (telnet_ == nullptr || below().line_carrier_lost() != 0) return;
    // The door echoes what it wants shown, and nobody waits for GO AHEAD.
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
}

void TelnetLine::line_purge_input()
{
    pull(kPurgeLimit, false);
    decoded_.clear();
    decoded_next_ = 0;
}

std::int16_t TelnetLine::line_has_input()
{
    if (decoded_next_ < decoded_.size()) return 1;
    pull(kPullLimit, true);
    return decoded_next_ < decoded_.size() ? 1 : 0;
}

std::uint8_t TelnetLine::line_read_byte()
{
    if (decoded_next_ == decoded_.size()) return 0;
    const auto byte = static_cast<std::uint8_t>(decoded_[decoded_next_++]);
    if (decoded_next_ == decoded_.size()) {
        decoded_.clear();
        decoded_next_ = 0;
    }
    return byte;
}

void TelnetLine::line_send(std::string_view bytes)
{
    if (telnet_ == nullptr) return;
    telnet_send(telnet_, bytes.data(), bytes.size());
}

void TelnetLine::pull(std::size_t limit, bool stop_at_data)
{
    if (telnet_ == nullptr) return;
    char piece[kPiece];
    std::size_t pulled = 0;
    while (pulled < limit && !(stop_at_data && decoded_next_ < decoded_.size())) {
        std::size_t size = 0;
        while (size < sizeof piece && below().line_has_input() != 0)
            piece[size++] = static_cast<char>(below().line_read_byte());
        if (size == 0) return;
        pulled += size;
        std::string kept;
        bound_subnegotiations(std::string_view(piece, size), kept);
        telnet_recv(telnet_, kept.data(), kept.size());
    }
}

void TelnetLine::on_event(telnet_t*, telnet_event_t* event, void* self)
{
    static_cast<TelnetLine*>(self)->handle(*event);
}

void TelnetLine::handle(const telnet_event_t& event)
{
    switch (event.type) {
    case TELNET_EV_DATA: take_data(event.data.buffer, event.data.size); break;
    case TELNET_EV_SEND: below().line_send(std::string_view(event.data.buffer, event.data.size)); break;
    default:
        // Negotiation is answered by libtelnet itself; no subnegotiation or other command means anything here.
        break;
    }
}

void TelnetLine::bound_subnegotiations(std::string_view bytes, std::string& kept)
{
    kept.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (scan_) {
        case Scan::data:
            if (byte == kIac) scan_ = Scan::command;
            break;
        case Scan::command:
            if (byte == kSb) scan_ = Scan::option;
            else if (byte >= TELNET_WILL && byte <= TELNET_DONT) scan_ = Scan::negotiated_option;
            else scan_ = Scan::data;
            break;
        case Scan::negotiated_option: scan_ = Scan::data; break;
        case Scan::option:
            scan_ = Scan::subnegotiation;
            subnegotiation_size_ = 0;
            break;
        case Scan::subnegotiation:
            if (byte == kIac) {
                scan_ = Scan::subnegotiation_command;
                continue; // kept or dropped with the byte after it
            }
            if (++subnegotiation_size_ > kSubnegotiationLimit) continue;
            break;
        case Scan::subnegotiation_command:
            if (byte == kIac) {
                scan_ = Scan::subnegotiation;
                if (++subnegotiation_size_ > kSubnegotiationLimit) continue;
            } else {
                // IAC SE ends it; libtelnet ends it too at any other command, and takes that command.
                scan_ = byte == kSe ? Scan::data : byte == kSb ? Scan::option : Scan::data;
                if (byte >= TELNET_WILL && byte <= TELNET_DONT) scan_ = Scan::negotiated_option;
            }
            kept.push_back(static_cast<char>(kIac));
            break;
        }
        kept.push_back(c);
    }
}

void TelnetLine::take_data(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = bytes[i];
        if (after_cr_) {
            after_cr_ = false;
            if (byte == '\0' || byte == '\n') continue;
        }
        decoded_.push_back(byte);
        after_cr_ = byte == '\r';
    }
}

} // namespace pegola::line
