/*
 * Runs two whole local visits through control::run_visit with scripted sysop keys, the second on
 * the files the first one left. The first must add and save a SYSOP record, and the second must
 * find it instead of adding another.
 */
#include <gtest/gtest.h>

#include <set>

#include "door/control/visit.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

// Whole visits in local mode, from start-up to the exit path, on the files of a new installation.
TEST(LocalVisit, TheFirstVisitIsSavedAndTheSecondFindsTheSameRecord)
{
    FakeHost first;
    write_file(first.folder / "PEGOLA.dat", quoted("", "12-01-2026", ""));
    write_file(first.folder / "champion.txt", quoted("", "", ""));
    for (const char* key : {"\r", "\r", "\r", "4"}) first.sysop_types(key); // title, new player, statistics, menu
    EXPECT_EQ(control::run_visit(first.door, "local").status, 0);
    EXPECT_TRUE(first.script_done());
    EXPECT_EQ(read_file(first.folder / "PEGOLA.dat"), quoted("", "12-01-2026", "") + quoted("SYSOP", today, " 0"));
    EXPECT_EQ(read_file(first.folder / "champion.txt"), quoted("", "", ""));
    EXPECT_TRUE(first.line.sent.empty());

    FakeHost second;
    // The second host starts with its own state but works in the first one's folder, so the SYSOP
    // record can reach it only from disk.
    second.door.work_dir = first.folder;
    for (const char* key : {"\r", "\r", "2", "\r", "4"}) second.sysop_types(key); // title, statistics, scores, menu
    EXPECT_EQ(control::run_visit(second.door, "LOCAL").status, 0);
    EXPECT_TRUE(second.script_done());
    // The header and SYSOP; a second SYSOP entry would make it 3.
    EXPECT_EQ(second.door.state.table.record_count, 2);
    EXPECT_EQ(read_file(first.folder / "PEGOLA.dat"), quoted("", "12-01-2026", "") + quoted("SYSOP", today, " 0"));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(first.folder)) names.insert(entry.path().filename());
    // The test itself writes only the first two names.
    EXPECT_EQ(names, (std::set<std::string>{"PEGOLA.dat", "champion.txt", "PEGOLA.lck"})) << "no bulletin for LOCAL";
}

} // namespace
} // namespace pegola::testing
