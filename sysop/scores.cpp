#include "sysop/scores.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "door/base/run_time_failure.h"
#include "door/records/data_lock.h"
#include "sysop/command_line.h"
#include "sysop/folder_owner.h"
#include "sysop/scores_feed.h"

namespace pegola::sysop {

namespace {

int refuse(std::FILE* err, const std::string& problem)
{
    std::fputs(("pegola-sysop: " + problem + "\n").c_str(), err);
    return sysop_status::bad_command_line;
}

} // namespace

int print_scores(const Invocation& invocation, std::FILE* out, std::FILE* err)
{
    if (invocation.arguments.size() != 1) return refuse(err, "scores takes one format: json, html or text");
    const std::string& format = invocation.arguments[0];
    std::string (*render)(const Scores&) = nullptr;
    if (format == "json") render = scores_json;
    if (format == "html") render = scores_html;
    if (format == "text") render = scores_text;
    if (!render) return refuse(err, "no scores format '" + shown(format) + "': json, html or text");

    std::string text;
    try {
        // Root reads the folder as the BBS's user would, so that a link there to a file of root's own is
        // refused, not published.
        const AsFolderOwner owner(invocation.folder);
        if (!owner.problem().empty()) {
            std::fputs(("pegola-sysop: " + owner.problem() + "\n").c_str(), err);
            return sysop_status::failed;
        }
        text = render(read_scores(invocation.folder));
    } catch (const records::LockWaitOver& over) {
        // A cron line that runs again in a few minutes mends this by itself; its old feed stays in place.
        std::fputs(("pegola-sysop: " + over.detail() + "; no scores were printed, try again later\n").c_str(), err);
        return sysop_status::try_later;
    } catch (const RunTimeFailure& failure) {
        std::fputs(("pegola-sysop: failure " + std::to_string(failure.code()) + ": " + failure.detail() + "\n").c_str(),
                   err);
        return sysop_status::failed;
    }
    // A feed cut short by a full disk must not pass for a whole one.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        std::fputs(("pegola-sysop: cannot write the scores: " + std::string(std::strerror(errno)) + "\n").c_str(), err);
        return sysop_status::failed;
    }
    return sysop_status::done;
}

int run_scores(const Invocation& invocation) { return print_scores(invocation, stdout, stderr); }

} // namespace pegola::sysop
