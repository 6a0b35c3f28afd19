// Running a step as a user without privileges: tests run as root in CI, where no permission refuses.
#pragma once

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/drop_file_text.h"

namespace pegola::testing {

// The user and group that own nothing here (nobody, nogroup on Debian).
constexpr uid_t unprivileged_user = 65534;
constexpr gid_t unprivileged_group = 65534;

// Runs step in a child process, as the unprivileged user when the tests run as root, and gives what
// it returned (0 to 125); -1 when the child could not drop its privileges or did not end normally.
inline int run_unprivileged(const std::function<int()>& step)
{
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_group) != 0 || ::setuid(unprivileged_user) != 0))
            ::_exit(126);
        ::_exit(step());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 126)
        return -1;
    return WEXITSTATUS(status);
}

// The failure code the action raised when run unprivileged, or 0 when it raised none.
inline int failure_code_unprivileged(auto&& action)
{
    return run_unprivileged([&] {
        const int code = failure_code_of(action);
        return code < 0 ? 0 : code;
    });
}

} // namespace pegola::testing
