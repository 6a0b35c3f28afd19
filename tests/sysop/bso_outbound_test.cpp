// The BSO outbound as the mailer reads it: where an address's flow file is, and an attach that waits
// for the .bsy of another program and never tears the flow file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "sysop/bso_outbound.h"
#include "tests/core/scratch_folder.h"

namespace pegola::sysop {
namespace {

using namespace std::chrono_literals;

TEST(BsoOutbound, FlowFilesAreNamedByNetAndNodeInHexWithZonesAndPointsBeside)
{
    const std::filesystem::path out = "/spool/outb";
    const std::vector<std::pair<FtnAddress, std::string>> cases{
        {{1, 1, 2, 0}, "/spool/outb/00010002.flo"},
        {{1, 5020, 999, 0}, "/spool/outb/139c03e7.flo"},
        {{2, 5020, 999, 0}, "/spool/outb.002/139c03e7.flo"},
        {{1, 1, 2, 10}, "/spool/outb/00010002.pnt/0000000a.flo"},
        {{300, 65535, 65535, 0}, "/spool/outb.12c/ffffffff.flo"},
    };
    for (const auto& [address, path] : cases) EXPECT_EQ(flow_file_path(out, 1, address), path);
    EXPECT_EQ(busy_file_path("/spool/outb/00010002.flo"), "/spool/outb/00010002.bsy");
}

TEST(BsoOutbound, AnAttachAppendsALineAndEndsALastLineLeftOpen)
{
    testing::ScratchFolder folder;
    const FtnAddress hub{1, 1, 1, 0};
    std::filesystem::create_directories(folder / "outb");
    // The tosser's own attach, its last line without an end.
    folder.put("outb/00010001.flo", "^/spool/mail/0001abcd.mo0");
    ASSERT_TRUE(attach_file(folder / "outb", 1, hub, "/door/league/a.001"));
    ASSERT_TRUE(attach_file(folder / "outb", 1, hub, "/door/league/a.002"));
    EXPECT_EQ(folder.contents("outb/00010001.flo"),
              "^/spool/mail/0001abcd.mo0\r\n^/door/league/a.001\r\n^/door/league/a.002\r\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "outb/00010001.bsy"));
    // Another zone's outbound is made when missing.
    ASSERT_TRUE(attach_file(folder / "outb", 1, FtnAddress{2, 1, 1, 0}, "/door/b"));
    EXPECT_EQ(folder.contents("outb.002/00010001.flo"), "^/door/b\r\n");
}

TEST(BsoOutbound, ABusyAddressIsWaitedForAndOneThatStaysBusyIsLeftAlone)
{
    testing::ScratchFolder folder;
    const FtnAddress hub{1, 1, 1, 0};
    std::filesystem::create_directories(folder / "outb");
    folder.put("outb/00010001.bsy", "4711\n");

    auto stays = attach_file(folder / "outb", 1, hub, "/door/a", 300ms);
    ASSERT_FALSE(stays);
    EXPECT_NE(stays.error().find("1:1/1 stays busy"), std::string::npos) << stays.error();
    EXPECT_FALSE(std::filesystem::exists(folder / "outb/00010001.flo"));
    EXPECT_EQ(folder.contents("outb/00010001.bsy"), "4711\n") << "another program's .bsy is never taken over";

    // The mailer ends its session while the attach waits.
    std::thread mailer([&] {
        std::this_thread::sleep_for(300ms);
        std::filesystem::remove(folder / "outb/00010001.bsy");
    });
    auto waited = attach_file(folder / "outb", 1, hub, "/door/a", 10s);
    mailer.join();
    EXPECT_TRUE(waited) << waited.error();
    EXPECT_EQ(folder.contents("outb/00010001.flo"), "^/door/a\r\n");
}

} // namespace
} // namespace pegola::sysop
