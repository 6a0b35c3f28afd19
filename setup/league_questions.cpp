/*
 * Asks the sysop for the league settings and turns the answers into the text of the settings file.
 * ask_league puts its questions through ask, which repeats one until the answer passes its check,
 * and stores what comes back in LeagueAnswers. The role splits the path: a member gives its hub's
 * address, a hub lists its members, and league_settings_text follows the same flag when it writes.
 * Input that ends at any question drops all the answers, so the caller never receives a
 * half-filled set.
 */
#include "setup/league_questions.h"

#include <functional>

#include "core/ftn_address.h"
#include "core/league_names.h"

namespace pegola::setup {

namespace {

// The answer once it passes the check; the reason is shown and the question asked again otherwise.
std::optional<std::string> ask(Console& console, std::string_view prompt,
                               const std::function<bool(const std::string&)>& fits, std::string_view reason)
{
    // The end of the input has to be tested before the check, because there is no string to check
    // then.
    for (;;) {
        console.text(prompt);
        std::optional<std::string> typed = console.answer();
        if (!typed) return std::nullopt;
        if (fits(*typed)) return typed;
        console.line(reason);
    }
}

bool a_name(const std::string& answer) { return core::printable_league_name(answer); }
bool an_address(const std::string& answer) { return core::parse_ftn_address(answer).has_value(); }
bool a_path(const std::string& answer)
{
    // The path becomes the rest of one line in the file, so a tab or a line end in it is refused.
    // It is not looked up on the disk, and NONE passes like any other text.
    return !answer.empty() && answer.find_first_of("\t\r\n") == std::string::npos;
}

// These lines are what the sysop sees after a refused answer, so a change to a check above needs
// the same change in its wording here.
constexpr std::string_view name_reason = "  1 to 64 characters, none of them a control character.";
constexpr std::string_view address_reason = "  An address such as 1:2/3, or 1:2/3.4 for a point.";
constexpr std::string_view path_reason = "  A folder's or a file's path, or NONE.";

} // namespace

std::optional<LeagueAnswers> ask_league(Console& console)
{
    LeagueAnswers answers;
    console.clear_screen();
    console.line(" ");
    console.colour(Colour::yellow);
    console.line("                   League Settings Setup");
    console.colour(Colour::bright_white);
    console.line("                   ---------------------");
    console.line(" ");
    console.line("A league shows the month's players of several boards in one table; the");
    console.line("boards' FTN mailer (binkd or the BBS's own) carries each board's report.");
    console.line(" ");
    console.colour(Colour::cyan);

    // False means only that the input has ended, since ask keeps refused answers to itself; that
    // is why each use below returns nullopt at once. The field is left unchanged in that case.
    auto take = [&](std::string& into, std::string_view prompt, auto fits, std::string_view reason) {
        std::optional<std::string> typed = ask(console, prompt, fits, reason);
        if (!typed) return false;
        into = std::move(*typed);
        return true;
    };
    if (!take(answers.league, "Name of the league : ", a_name, name_reason)) return std::nullopt;
    if (!take(answers.address, "This board's FTN address (Ex: 1:2/3) : ", an_address, address_reason))
        return std::nullopt;
    if (!take(answers.board, "This board's name in the league : ", a_name, name_reason)) return std::nullopt;
    std::string role;
    if (!take(
            role, "M if this board is a member, H if it is the league's hub : ",
            [](const std::string& answer) { return answer == "M" || answer == "m" || answer == "H" || answer == "h"; },
            "  M or H."))
        return std::nullopt;
    // The check let only M, m, H and h through, so whatever is not an H here is a member.
    answers.hub = role == "H" || role == "h";
    if (!answers.hub) {
        if (!take(answers.hub_address, "The hub's FTN address : ", an_address, address_reason)) return std::nullopt;
    } else {
        console.line("The members' FTN addresses, one a line; an empty line ends them.");
        for (;;) {
            std::string member;
            // Worked out anew for each question: while the list is empty an empty line is refused,
            // so a hub ends up with at least one member. After 1:2/3 has been taken, an empty line
            // is accepted and ends the list.
            const bool first = answers.members.empty();
            if (!take(
                    member, "Member's address : ",
                    [first](const std::string& answer) { return answer.empty() ? !first : an_address(answer); },
                    address_reason))
                return std::nullopt;
            if (member.empty()) break;
            // Addresses keep the order they were typed in, and one typed twice is listed twice.
            answers.members.push_back(member);
        }
    }
    if (!take(answers.outbound, "The mailer's BSO outbound (Ex: /var/spool/ftn/outb) : ", a_path, path_reason))
        return std::nullopt;
    if (!take(answers.inbound, "The mailer's secure inbound (Ex: /var/spool/ftn/inb) : ", a_path, path_reason))
        return std::nullopt;
    if (!take(answers.colour_bulletin, "Path to the colour league bulletin or NONE : ", a_path, path_reason))
        return std::nullopt;
    if (!take(answers.plain_bulletin, "Path to the plain league bulletin or NONE : ", a_path, path_reason))
        return std::nullopt;
    return answers;
}

std::string league_settings_text(const LeagueAnswers& answers)
{
    std::string text = "# PEGOLA league settings, written by pegola-setup league; pegola-sysop league reads them.\r\n";
    // Values line up after 16 columns: "league" has 6 letters and gets 10 spaces,
    // "colour-bulletin" has 15 and gets 1. A keyword of 16 letters or more still gets one space,
    // without which it would run into its value.
    auto line = [&](std::string_view key, std::string_view value) {
        text +=
            std::string(key) + std::string(key.size() < 16 ? 16 - key.size() : 1, ' ') + std::string(value) + "\r\n";
    };
    line("league", answers.league);
    line("address", answers.address);
    line("board", answers.board);
    line("role", answers.hub ? "hub" : "member");
    // A hub writes one line for each member, a member a single line for its hub, matching the
    // branch ask_league took.
    if (answers.hub)
        for (const std::string& member : answers.members) line("member", member);
    else line("hub", answers.hub_address);
    line("outbound", answers.outbound);
    line("inbound", answers.inbound);
    line("colour-bulletin", answers.colour_bulletin);
    line("plain-bulletin", answers.plain_bulletin);
    return text;
}

} // namespace pegola::setup
