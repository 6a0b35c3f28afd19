// What the records tests share: a visit on fakes with its data files, and ways to look at what the
// caller was shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/base/run_time_failure.h"
#include "door/base/visit_end.h"
#include "door/records/exit_path.h"
#include "door/terminal/failure_handler.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {

// One record as the files hold it, typed out: "name","date","account" CR LF.
inline std::string quoted(const std::string& name, const std::string& date, const std::string& account)
{
    return "\"" + name + "\",\"" + date + "\",\"" + account + "\"\r\n";
}

constexpr const char* today = "12-23-2026"; // the fake clock's date

class RecordsTest : public ::testing::Test {
protected:
    RecordsTest()
    {
        terminal::set_colour_mode(host.door.state);
        state.caller_name = "CALLER";
        state.bbs_name = "THE BOARD";
        state.games_per_day = "O";
        state.started_as = StartedAs::line;
        state.color_bulletin_path = "NONE";
        state.mono_bulletin_path = "NONE";
        state.minutes_left = 60;
    }

    std::filesystem::path in_folder(const std::string& name) const { return host.folder / name; }
    void put(const std::string& name, const std::string& bytes) const { write_file(in_folder(name), bytes); }
    std::string contents(const std::string& name) const { return read_file(in_folder(name)); }
    void put_players(const std::string& bytes) const { put("PEGOLA.dat", bytes); }
    void put_champion(const std::string& bytes) const { put("champion.txt", bytes); }
    std::string players() const { return contents("PEGOLA.dat"); }
    std::string champion() const { return contents("champion.txt"); }

    FakeHost host;
    DoorState& state = host.door.state;
};

// Runs the exit path as main does: again when it is interrupted, through the failure handler when a
// step fails. Returns the program's exit status.
inline int finish_visit(Door& door)
{
    for (int round = 0; round < 10; ++round) {
        try {
            records::run_exit_path(door);
        } catch (const VisitEnded&) {
        } catch (const ProgramEnds& end) {
            return end.status;
        } catch (const RunTimeFailure& failure) {
            try {
                terminal::handle_error(door, failure.code());
            } catch (const VisitEnded&) {
            }
        }
    }
    ADD_FAILURE() << "the exit path never ended the program";
    return -1;
}

// The screen the caller has in front of them now: what was sent since the last erase, on a terminal
// that homes the cursor when it erases (as the callers' ANSI terminals do).
inline CallerScreen latest_screen(const FakeHost& host)
{
    const std::string& sent = host.line.sent;
    std::size_t clear = sent.rfind("\x1b[2J");
    CallerScreen screen;
    screen.feed(clear == std::string::npos ? sent : sent.substr(clear + 4));
    return screen;
}

// The lines the caller was sent, escape sequences left out: a record of the order things came in.
inline std::vector<std::string> transcript(const std::string& sent)
{
    std::vector<std::string> lines{""};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        char c = sent[i];
        if (c == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
            i += 2;
            while (i < sent.size() && !(sent[i] >= 0x40 && sent[i] <= 0x7E)) ++i;
        } else if (c == '\r' && i + 1 < sent.size() && sent[i + 1] == '\n') {
            lines.emplace_back();
            ++i;
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

inline std::size_t count_of(const std::vector<std::string>& lines, const std::string& line)
{
    std::size_t n = 0;
    for (const auto& l : lines) n += l == line ? 1 : 0;
    return n;
}

} // namespace pegola::testing
