// How typed lines become answers, at the edges of the answer length and of the reader's buffer.
#include "setup/answer_reader.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace pegola::setup {
namespace {

// Every answer the input yields, until the reader reports its end.
std::vector<std::string> answers_of(const std::string& input)
{
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // A writer of its own, so input larger than the pipe holds cannot block the test.
    std::thread writer([&] {
        std::string_view rest = input;
        while (!rest.empty()) {
            ssize_t done = ::write(ends[1], rest.data(), rest.size());
            if (done <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(done));
        }
        ::close(ends[1]);
    });
    AnswerReader reader(ends[0]);
    std::vector<std::string> answers;
    while (std::optional<std::string> answer = reader.next_answer()) answers.push_back(*answer);
    writer.join();
    ::close(ends[0]);
    return answers;
}

TEST(AnswerReader, SplitsLinesCutsLongOnesAndDropsTheCrBeforeLf)
{
    const std::string a254(254, 'a');
    const std::string a255(255, 'a');
    const std::string a256(256, 'a');
    const std::string a10000(10000, 'a');
    // The answer after a long one starts at a buffer boundary.
    const std::string a4095(4095, 'b');
    const struct {
        std::string_view description;
        std::string input;
        std::vector<std::string> answers;
    } cases[] = {
        {"nothing", "", {}},
        {"one empty line", "\n", {""}},
        {"lines in order", "3\nOwl\n\n", {"3", "Owl", ""}},
        {"CR LF", "3\r\nOwl\r\n", {"3", "Owl"}},
        {"only the CR right before LF goes", "a\r\r\n\rb\n", {"a\r", "\rb"}},
        {"a line that is only CR", "\r\n", {""}},
        {"a last line without LF", "3\nOwl", {"3", "Owl"}},
        {"254 bytes and CR", a254 + "\r\n", {a254}},
        {"255 bytes", a255 + "\n", {a255}},
        {"255 bytes and CR", a255 + "\r\nnext\n", {a255, "next"}},
        {"256 bytes are cut", a256 + "\nnext\n", {a255, "next"}},
        {"10000 bytes are cut, the next line whole", a10000 + "\nnext\n", {a255, "next"}},
        {"a line ending on a buffer boundary", a4095 + "\nnext\n", {std::string(255, 'b'), "next"}},
        {"a long last line without LF", a10000, {a255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(answers_of(c.input), c.answers);
    }
}

} // namespace
} // namespace pegola::setup
