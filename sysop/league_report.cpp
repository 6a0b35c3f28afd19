/*
 * Turns league data into tab-separated text and back, one format serving both the reports that
 * boards exchange and the state file, told apart by their first line. league_file_text writes what
 * it is given without checking it; parse_league_file is its strict counterpart, walking the bytes
 * through Lines in the writer's order, handing each board to parse_section and stopping at the
 * first problem with a one-line message. Writer and parser have to change together, line for line
 * and field for field. refusal_for comes after parsing and decides whether a well-formed report is
 * one this board takes.
 */
#include "sysop/league_report.h"

#include <algorithm>
#include <charconv>

#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "sysop/command_line.h"

namespace pegola::sysop {

namespace {

constexpr std::string_view state_magic = "PEGOLA LEAGUE STATE 1\r\n";
// Counts digits without the minus sign. Whole numbers of this length fit a double exactly, so the
// ranking check in parse_section compares them without rounding.
constexpr std::size_t account_digits_limit = 12;

std::string_view magic_of(LeagueFileKind kind)
{
    return kind == LeagueFileKind::report ? league_report_magic : state_magic;
}

// The account as a report carries it: whole dollars, a minus sign for a debt, no blank.
std::string account_field(std::string_view account)
{
    // The blank dropped here is the one account_of puts back: " 1500" travels as "1500" and is
    // read as " 1500" again.
    std::string text = records::account_text(records::account_value(account));
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// Takes 0 to 99 only: 7 gives "07", while 100 would give a character past '9'.
std::string two_digits(int value) { return std::string(1, char('0' + value / 10)) + char('0' + value % 10); }

bool digits_only(std::string_view text)
{
    // The test for empty text is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number_of(std::string_view text, std::size_t most_digits = 19)
{
    // Each number has one accepted spelling: "0" and "7" pass, "07" does not. The default of 19
    // digits keeps every value below 2^64.
    if (!digits_only(text) || text.size() > most_digits || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> month_field(std::string_view text)
{
    // The length is tested first so that the index and the substr calls stay inside the text, and
    // the digits before stoi, which throws on text that is no number.
    if (text.size() != 7 || text[4] != '-' || !digits_only(text.substr(0, 4)) || !digits_only(text.substr(5)))
        return std::nullopt;
    const int year = std::stoi(std::string(text.substr(0, 4)));
    const int month = std::stoi(std::string(text.substr(5)));
    if (year < 1980 || month < 1 || month > 12) return std::nullopt;
    return year * 100 + month;
}

// Checks form and ranges only: the day may reach 31 in any month and the year is any four digits.
// month_of_stamp sets its own lower limit on the year.
bool date_field(std::string_view text)
{
    if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
    if (!digits_only(text.substr(0, 2)) || !digits_only(text.substr(3, 2)) || !digits_only(text.substr(6)))
        return false;
    const int month = std::stoi(std::string(text.substr(0, 2)));
    const int day = std::stoi(std::string(text.substr(3, 2)));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// An account field: 0, or whole dollars without a leading zero, a minus sign before a debt.
std::optional<std::string> account_of(std::string_view text)
{
    const bool debt = !text.empty() && text.front() == '-';
    std::string_view digits = debt ? text.substr(1) : text;
    // A lone minus sign leaves no digits and fails; "-0" is refused so that zero has one form.
    if (!digits_only(digits) || digits.size() > account_digits_limit || (digits.size() > 1 && digits[0] == '0') ||
        (debt && digits == "0"))
        return std::nullopt;
    // A blank takes the place of the sign: "1500" becomes " 1500", "-20" stays "-20".
    return (debt ? "" : " ") + std::string(text);
}

// Empty fields are kept, so two tabs in a row give an empty field between them and an empty line
// gives one empty field. There is thus at least one entry, which lets next read fields[0]
// unchecked. The views point into the line's bytes.
std::vector<std::string_view> fields_of(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// Reads line after line, each ended by CR LF; a problem names the line's number.
class Lines {
public:
    // Holds a view and no copy: the bytes must outlive this reader and the fields it hands out.
    explicit Lines(std::string_view bytes) : rest_(bytes) {}

    // The fields of the next line, which must begin with keyword and have exactly count fields.
    core::Expected<std::vector<std::string_view>, std::string> next(std::string_view keyword, std::size_t count)
    {
        ++number_;
        const std::size_t end = rest_.find("\r\n");
        if (end == std::string_view::npos)
            return core::Unexpected(at() + "ends before its '" + std::string(keyword) + "' line");
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 2);
        std::vector<std::string_view> fields = fields_of(line);
        // The keyword is compared before the count, so a missing or misplaced line is reported as
        // that and not as one with too few fields.
        if (fields[0] != keyword)
            return core::Unexpected(at() + "'" + shown(std::string(fields[0].substr(0, 20))) + "' where '" +
                                    std::string(keyword) + "' belongs");
        // count includes the keyword, the message does not: a board line is asked for with 6 and
        // described as having 5. A tab inside a name ends up here as an extra field.
        if (fields.size() != count)
            return core::Unexpected(at() + "'" + std::string(keyword) + "' has " + std::to_string(fields.size() - 1) +
                                    " fields, not " + std::to_string(count - 1));
        return fields;
    }
    std::string at() const { return "line " + std::to_string(number_) + ": "; }
    bool at_end() const { return rest_.empty(); }

private:
    std::string_view rest_;
    int number_ = 1; // the magic line
};

// Reads one line into a vector called fields, or returns the problem from the enclosing function,
// whose result must be an Expected with a string error. It expands to several statements, so under
// an if it needs braces. The vector lives until the end of the block the macro stands in.
#define TAKE(fields, lines, keyword, count)                                                                            \
    auto fields##_read = (lines).next(keyword, count);                                                                 \
    if (!fields##_read) return core::Unexpected(std::move(fields##_read).error());                                     \
    const std::vector<std::string_view>& fields = *fields##_read

// Consumes one board line and as many player lines as it announces, leaving the reader at the next
// board line or the end line.
core::Expected<BoardSection, std::string> parse_section(Lines& lines)
{
    TAKE(board, lines, "board", 6);
    BoardSection section;
    std::optional<FtnAddress> address = core::parse_ftn_address(board[1]);
    if (!address)
        return core::Unexpected(lines.at() + "the board's address '" + shown(std::string(board[1].substr(0, 30))) +
                                "' is not one");
    section.address = *address;
    std::optional<int> month = month_field(board[2]);
    if (!month) return core::Unexpected(lines.at() + "the month is YYYY-MM");
    section.month = *month;
    std::optional<std::uint64_t> serial = number_of(board[3]);
    if (!serial || *serial == 0) return core::Unexpected(lines.at() + "the serial is a number from 1");
    section.serial = *serial;
    // The bound is checked before the loop, so a file cannot make it run past 50 rows.
    std::optional<std::uint64_t> rows = number_of(board[4], 2);
    if (!rows || *rows > league_rows_limit) return core::Unexpected(lines.at() + "the row count is 0 to 50");
    if (!printable_league_name(board[5]))
        return core::Unexpected(lines.at() + "the board's name is 1 to 64 printable characters");
    section.name = std::string(board[5]);

    double previous = 0;
    for (std::uint64_t row = 1; row <= *rows; ++row) {
        TAKE(player, lines, "player", 5);
        // An empty optional differs from every row number, so a malformed rank fails just as a
        // wrong one does. Ranks run 1, 2, 3 without gaps.
        if (number_of(player[1], 2) != row)
            return core::Unexpected(lines.at() + "rank " + std::to_string(row) + " belongs here");
        std::optional<std::string> account = account_of(player[2]);
        if (!account) return core::Unexpected(lines.at() + "the account is whole dollars, at most 12 digits");
        if (!date_field(player[3])) return core::Unexpected(lines.at() + "the last played date is MM-DD-YYYY");
        if (!printable_league_name(player[4]))
            return core::Unexpected(lines.at() + "the name is 1 to 64 printable characters");
        const double value = records::account_value(*account);
        // Only a rise is refused: 900, 900, 400 passes, while 900, 400, 500 fails at the third
        // row. The first row is exempt because previous starts at 0, against which 900 would count
        // as a rise.
        if (row > 1 && value > previous) return core::Unexpected(lines.at() + "the rows are not in ranking order");
        previous = value;
        section.players.push_back(PlayerRecord{std::string(player[4]), std::string(player[3]), *account});
    }
    return section;
}

} // namespace

bool same_players(const std::vector<PlayerRecord>& a, const std::vector<PlayerRecord>& b)
{
    // Passing both ends makes lists of different lengths unequal instead of reading past the
    // shorter one. Accounts are compared as text, so " 1500" and "1500" differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PlayerRecord& x, const PlayerRecord& y) {
        return x.name == y.name && x.date == y.date && x.account == y.account;
    });
}

// Must stay the inverse of month_field, which reads back what this writes into a board line.
std::string month_text(int month) { return std::to_string(month / 100) + "-" + two_digits(month % 100); }

// The day is checked, then dropped: "01-31-2027" gives 2027 * 100 + 1 = 202701.
std::optional<int> month_of_stamp(std::string_view stamp)
{
    if (!date_field(stamp)) return std::nullopt;
    const int year = std::stoi(std::string(stamp.substr(6)));
    if (year < 1980) return std::nullopt;
    return year * 100 + std::stoi(std::string(stamp.substr(0, 2)));
}

// Counts come from the vectors and ranks are numbered afresh, so they agree with the lines
// written. Names and dates go in as they are: a tab or CR LF in one would break its line for the
// parser.
std::string league_file_text(const LeagueFile& file, LeagueFileKind kind)
{
    const LeagueReport& report = file.report;
    std::string text(magic_of(kind));
    text += "league\t" + report.league + "\r\n";
    text += "from\t" + core::ftn_address_text(report.from) + "\r\n";
    text += "serial\t" + std::to_string(report.serial) + "\r\n";
    // The parser expects this line at the same place, between serial and boards, and in state
    // files only.
    if (kind == LeagueFileKind::state) text += std::string("unsent\t") + (file.unsent ? "1" : "0") + "\r\n";
    text += "boards\t" + std::to_string(report.boards.size()) + "\r\n";
    for (const BoardSection& board : report.boards) {
        text += "board\t" + core::ftn_address_text(board.address) + "\t" + month_text(board.month) + "\t" +
                std::to_string(board.serial) + "\t" + std::to_string(board.players.size()) + "\t" + board.name + "\r\n";
        int rank = 0;
        for (const PlayerRecord& player : board.players)
            text += "player\t" + std::to_string(++rank) + "\t" + account_field(player.account) + "\t" + player.date +
                    "\t" + player.name + "\r\n";
    }
    text += "end\r\n";
    return text;
}

std::string league_report_text(const LeagueReport& report)
{
    // The false is never written, since a report has no unsent line.
    return league_file_text(LeagueFile{report, false}, LeagueFileKind::report);
}

core::Expected<LeagueFile, std::string> parse_league_file(std::string_view bytes, LeagueFileKind kind)
{
    if (bytes.size() > league_report_limit)
        return core::Unexpected("larger than " + std::to_string(league_report_limit) + " bytes");
    const std::string_view magic = magic_of(kind);
    // substr stops at the end of short input, so a file shorter than the magic simply compares
    // unequal. The message leaves out the magic's CR LF to stay on one line.
    if (bytes.substr(0, magic.size()) != magic)
        return core::Unexpected("does not begin with '" + std::string(magic.substr(0, magic.size() - 2)) + "'");
    Lines lines(bytes.substr(magic.size()));
    LeagueFile file;
    LeagueReport& report = file.report;

    TAKE(league, lines, "league", 2);
    if (!printable_league_name(league[1]))
        return core::Unexpected(lines.at() + "the league's name is 1 to 64 printable characters");
    report.league = std::string(league[1]);
    TAKE(from, lines, "from", 2);
    std::optional<FtnAddress> sender = core::parse_ftn_address(from[1]);
    if (!sender)
        return core::Unexpected(lines.at() + "the sender's address '" + shown(std::string(from[1].substr(0, 30))) +
                                "' is not one");
    report.from = *sender;
    TAKE(serial, lines, "serial", 2);
    std::optional<std::uint64_t> count = number_of(serial[1]);
    // 0 is accepted here, whereas a board's own serial starts at 1.
    if (!count) return core::Unexpected(lines.at() + "the serial is a number");
    report.serial = *count;
    if (kind == LeagueFileKind::state) {
        TAKE(unsent, lines, "unsent", 2);
        if (unsent[1] != "0" && unsent[1] != "1") return core::Unexpected(lines.at() + "unsent is 0 or 1");
        file.unsent = unsent[1] == "1";
    }
    TAKE(boards, lines, "boards", 2);
    std::optional<std::uint64_t> board_count = number_of(boards[1], 3);
    if (!board_count || *board_count > league_board_limit)
        return core::Unexpected(lines.at() + "the board count is 0 to " + std::to_string(league_board_limit));
    for (std::uint64_t n = 0; n < *board_count; ++n) {
        auto section = parse_section(lines);
        if (!section) return core::Unexpected(std::move(section).error());
        BoardSection& board = *section;
        // Keeps one section per address. Comparing with all earlier boards stays cheap because
        // their number is bounded above.
        for (const BoardSection& earlier : report.boards)
            if (earlier.address == board.address)
                return core::Unexpected(lines.at() + "board " + core::ftn_address_text(board.address) + " again");
        report.boards.push_back(std::move(board));
    }
    // Without this line, a file cut off right after its last board would pass as whole.
    TAKE(end, lines, "end", 1);
    (void)end;
    if (!lines.at_end()) return core::Unexpected(lines.at() + "bytes after the end line");
    return file;
}

#undef TAKE

core::Expected<LeagueReport, std::string> parse_league_report(std::string_view bytes)
{
    auto parsed = parse_league_file(bytes, LeagueFileKind::report);
    if (!parsed) return core::Unexpected(std::move(parsed).error());
    return std::move(parsed->report);
}

// The first test that applies gives the reason. The own address is tested before membership so
// that it gets a message of its own.
std::optional<std::string> refusal_for(const LeagueSettings& settings, const LeagueReport& report)
{
    if (report.league != settings.league) return "a report of another league, '" + shown(report.league) + "'";
    const std::string sender = core::ftn_address_text(report.from);
    if (report.from == settings.address) return "a report from this board's own address " + sender;
    if (!settings.may_send_to_us(report.from))
        return "a report from " + sender + ", which is not " +
               (settings.role == LeagueRole::member ? "this board's hub" : "a member of this hub");
    // A report may carry many boards, but the sender's must be among them; the parser does not ask
    // for that.
    const bool own_section = std::any_of(report.boards.begin(), report.boards.end(),
                                         [&](const BoardSection& board) { return board.address == report.from; });
    if (!own_section) return "a report from " + sender + " without its own board";
    return std::nullopt;
}

} // namespace pegola::sysop
