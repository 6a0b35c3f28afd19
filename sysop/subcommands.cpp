/*
 * Holds the fixed table of subcommands and looks a word up in it. A row ties a name and its help
 * texts to the run function from an included header, so nothing is registered at run time. Lookups
 * hand out pointers into this constant table, valid as long as the program runs. Messages go
 * through say to standard error, apart from what a subcommand prints on standard output.
 */
#include "sysop/subcommands.h"

#include <array>
#include <cstdio>

#include "sysop/help.h"
#include "sysop/league.h"
#include "sysop/scores.h"
#include "sysop/watch.h"
#include "sysop/who.h"

namespace pegola::sysop {

namespace {

// The keys named here are set elsewhere: detach_key in sysop/watch.h is 0x1D, and run_watch tests
// for F10 itself. A change there has to be repeated here by hand.
constexpr std::string_view watch_details =
    "Shows the whole 80x25 console of the node's door as its own terminal would (the caller's screen and\n"
    "the status bar), live, in UTF-8. F10 sends the caller back to the BBS at once, as F10 on the door's\n"
    "own terminal does: nothing is saved. Ctrl-] detaches and leaves the visit as it was; other keys do\n"
    "nothing, and the caller never sees that anyone watches. NODE is the node's number as the drop file\n"
    "has it (DOOR32.SYS line 11, Door.sys line 4, DORINFOn.DEF), or pid and the door's process id for a\n"
    "drop file without one, as who lists it.\n";

constexpr std::string_view league_details =
    "send: this board's month (the ranking, read under the door's lock) as a league report, attached in\n"
    "the mailer's BSO outbound for the hub (a member) or for every member (a hub); an unchanged ranking\n"
    "is not sent again without --force. receive: the league's reports from the mailer's secure inbound,\n"
    "merged into league/state.txt (per board, the newest month and then the highest serial wins), the\n"
    "league bulletins written; a refused report goes into league/bad/ with its reason; a hub then sends\n"
    "the whole league on to every member. show json|html|text: the league table, as the bulletins have\n"
    "it. The settings are league.cfg in the door's folder (pegola-setup league writes it).\n";

// The array takes its length from the rows. Name, synopsis, summary and details are filled by
// position and share one type, so two of them swapped would still compile. Names have to differ,
// as the lookup stops at the first match.
constexpr std::array table{
    Subcommand{"help", "[SUBCOMMAND]", "shows how pegola-sysop, or one subcommand, is used", "", run_help},
    Subcommand{"watch", "NODE", "shows the node's console live (F10 sends the caller back)", watch_details, run_watch},
    Subcommand{"who", "", "lists the nodes in the door: caller, minutes, where, since", "", run_who},
    Subcommand{"scores", "FORMAT", "prints the ranking and the champions as json, html or text",
               "json: the ranking (rank, name, account, money, last_played), last_month_champion and\n"
               "all_time_champion, for a board's web page; html: a page of its own; text: the plain bulletin.\n"
               "Read from PEGOLA.dat and champion.txt under the lock the door saves by; nothing is written.\n",
               run_scores},
    Subcommand{"league", "send [--force] | receive | show FORMAT",
               "exchanges the month's ranking with the league's other boards", league_details, run_league},
};

} // namespace

std::span<const Subcommand> subcommands() { return table; }

void say(const std::string& text) { std::fputs(("pegola-sysop: " + text + "\n").c_str(), stderr); }

// Matches the whole name, case included: "wat" and "Watch" both give nullptr.
const Subcommand* subcommand_named(std::string_view name)
{
    // By reference, since the address is returned: a copy would be gone after the loop.
    for (const Subcommand& subcommand : table)
        if (subcommand.name == name) return &subcommand;
    return nullptr;
}

} // namespace pegola::sysop
