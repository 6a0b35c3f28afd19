// What a subcommand printed, for tests that run it in-process on two temporary files as its streams.
#pragma once

#include <cstdio>
#include <string>

namespace pegola::testing {

struct Printed {
    int status;
    std::string out;
    std::string err;
};

// Runs subcommand(out, err), which returns its status, and reads back what it printed on each.
template <class Subcommand>
Printed printed_by(Subcommand subcommand)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = subcommand(out, err);
    auto read_back = [](std::FILE* file) {
        std::rewind(file);
        std::string bytes;
        char chunk[4096];
        while (std::size_t got = std::fread(chunk, 1, sizeof chunk, file)) bytes.append(chunk, got);
        std::fclose(file);
        return bytes;
    };
    return {status, read_back(out), read_back(err)};
}

} // namespace pegola::testing
