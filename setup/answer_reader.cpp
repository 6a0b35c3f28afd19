#include "setup/answer_reader.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "core/system_call.h"

namespace pegola::setup {

bool AnswerReader::fill()
{
    ssize_t got = core::retry_eintr([&] { return ::read(fd_, buffer_, sizeof buffer_); });
    // A read error (a terminal that hung up) can never yield an answer, so it ends the input too.
    if (got <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
}

std::optional<std::string> AnswerReader::next_answer()
{
    std::string kept;
    std::size_t length = 0;
    bool saw_line_end = false;

    while (!saw_line_end) {
        if (begin_ == end_ && !fill()) {
            if (length == 0) return std::nullopt;
            break;
        }
        const char* from = buffer_ + begin_;
        const char* stop = buffer_ + end_;
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(stop - from)));
        const char* upto = lf ? lf : stop;
        std::size_t count = static_cast<std::size_t>(upto - from);
        if (count > 0) {
            std::size_t room = max_answer_bytes - kept.size();
            kept.append(from, std::min(count, room));
            length += count;
        }
        begin_ = static_cast<std::size_t>(upto - buffer_) + (lf ? 1 : 0);
        saw_line_end = lf != nullptr;
    }

    // Scripts written on DOS or Windows end their lines with CR LF; the CR is no part of the answer.
    // A line that was cut has lost its last byte already.
    if (length == kept.size() && !kept.empty() && kept.back() == '\r') kept.pop_back();
    return kept;
}

} // namespace pegola::setup
