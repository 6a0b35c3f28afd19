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

constexpr unsigned char kIac = TELNET_IAC, kSb = TELNET_SB, kSe = TELNET_SE;

// A caller sends a handful of commands; a flood of them is told by its first few.
constexpr std::size_t kCommandsKept = 16;

std::string option_name(std::uint8_t option)
{
    switch (option) {
    case TELNET_TELOPT_BINARY: return "BINARY";
    case TELNET_TELOPT_ECHO: return "ECHO";
    case TELNET_TELOPT_SGA: return "SGA";
    case TELNET_TELOPT_TTYPE: return "TTYPE";
    case TELNET_TELOPT_NAWS: return "NAWS";
    case TELNET_TELOPT_TSPEED: return "TSPEED";
    case TELNET_TELOPT_LINEMODE: return "LINEMODE";
    case TELNET_TELOPT_NEW_ENVIRON: return "NEW-ENVIRON";
    default: return std::to_string(option);
    }
}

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
    // Without an IAC to double, the protocol hands the bytes on as they are (the door never compresses what it
    // sends), and nothing at all when there are none: the walk over every byte and its callback are spared.
    if (bytes.find(static_cast<char>(kIac)) == std::string_view::npos) {
        if (!bytes.empty()) below().line_send(bytes);
        return;
    }
    telnet_send(telnet_, bytes.data(), bytes.size());
}

int TelnetLine::wait_handle() const { return below().line_output_full() ? -1 : below().wait_handle(); }

void TelnetLine::pull(std::size_t limit, bool stop_at_data)
{
    if (telnet_ == nullptr) return;
    char piece[kPiece];
    std::size_t pulled = 0;
    // Each piece may be answered; behind a full queue the answers would pile up without end.
    while (pulled < limit && !below().line_output_full() && !(stop_at_data && decoded_next_ < decoded_.size())) {
        std::size_t size = 0;
        while (size < sizeof piece && below().line_has_input() != 0)
            piece[size++] = static_cast<char>(below().line_read_byte());
        if (size == 0) return;
        pulled += size;
        // Data alone, with no command under way, as nearly every key comes: the protocol would hand it back in one
        // piece as it is (the door never takes compressed input), so it skips the protocol's walk and callback.
        if (scan_ == Scan::data &&
            std::string_view(piece, size).find(static_cast<char>(kIac)) == std::string_view::npos) {
            take_data(piece, size);
            continue;
        }
        std::string kept;
        drop_subnegotiations(std::string_view(piece, size), kept);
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

void TelnetLine::drop_subnegotiations(std::string_view bytes, std::string& kept)
{
    kept.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (scan_) {
        case Scan::data:
            // An IAC is kept or dropped with the byte after it, which tells whether a subnegotiation begins.
            if (byte == kIac) scan_ = Scan::command;
            else kept.push_back(c);
            break;
        case Scan::command: take_command(byte, kept); break;
        case Scan::negotiated_option:
            note_command(command_, byte);
            scan_ = Scan::data;
            kept.push_back(c);
            break;
        case Scan::option:
            note_command(kSb, byte);
            scan_ = Scan::subnegotiation;
            break;
        case Scan::subnegotiation:
            if (byte == kIac) scan_ = Scan::subnegotiation_command;
            break;
        case Scan::subnegotiation_command:
            // IAC IAC is a 0xFF inside it and IAC SE its end; the protocol ends it at any other command too,
            // and takes that command.
            if (byte == kIac) scan_ = Scan::subnegotiation;
            else if (byte == kSe) scan_ = Scan::data;
            else take_command(byte, kept);
            break;
        }
    }
}

void TelnetLine::note_command(std::uint8_t command, std::uint8_t option)
{
    const auto seen = static_cast<std::uint16_t>(command * 256 + option);
    if (commands_.size() < kCommandsKept && commands_.find(seen) == std::basic_string<std::uint16_t>::npos)
        commands_.push_back(seen);
}

std::string TelnetLine::caller_commands() const
{
    std::string text;
    for (const std::uint16_t seen : commands_) {
        if (!text.empty()) text += ", ";
        const auto command = static_cast<std::uint8_t>(seen >> 8);
        const auto option = static_cast<std::uint8_t>(seen & 0xFF);
        text += command == TELNET_WILL   ? "WILL "
                : command == TELNET_WONT ? "WONT "
                : command == TELNET_DO   ? "DO "
                : command == TELNET_DONT ? "DONT "
                                         : "SB ";
        text += option_name(option);
    }
    return text;
}

void TelnetLine::take_command(unsigned char byte, std::string& kept)
{
    command_ = byte;
    if (byte == kSb) {
        scan_ = Scan::option;
        return;
    }
    scan_ = byte >= TELNET_WILL && byte <= TELNET_DONT ? Scan::negotiated_option : Scan::data;
    kept.push_back(static_cast<char>(kIac));
    kept.push_back(static_cast<char>(byte));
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
