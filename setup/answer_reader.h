// The sysop's answers, one line of standard input each.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pegola::setup {

// The longest answer kept; the rest of a longer line is dropped.
inline constexpr std::size_t max_answer_bytes = 255;

class AnswerReader {
public:
    explicit AnswerReader(int fd) : fd_(fd) {}

    // The next line without its LF (and without a CR just before it), cut at max_answer_bytes;
    // nullopt once the input has ended. A last line without LF still counts as an answer.
    std::optional<std::string> next_answer();

private:
    // Refills the buffer; false at end of input or on a read error.
    bool fill();

    int fd_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace pegola::setup
