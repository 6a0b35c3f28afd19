// The door's command line on any words: the input's bytes split at NUL into arguments, the first
// word standing for PEGOLA_CHARSET when the first byte is odd. Whatever the words, the tail is what
// follows the options, untouched, and a refusal is one line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/control/command_options.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool with_variable = data[0] % 2 == 1;
    std::vector<std::string> words(1);
    for (char c : fuzz::bytes_of(data + 1, size - 1)) {
        if (c == '\0') words.emplace_back();
        else words.back() += c;
    }
    std::optional<std::string> variable;
    if (with_variable) {
        variable = words.front();
        words.erase(words.begin());
    }

    const control::ParsedCommand parsed = control::parse_command(words, variable);
    if (parsed.action == control::CommandAction::refuse) {
        fuzz::require(!parsed.problem.empty(), "a refusal without a reason");
        for (char c : parsed.problem)
            fuzz::require(static_cast<unsigned char>(c) >= 32 && c != 127, "a refusal that is not one plain line");
        return 0;
    }
    fuzz::require(parsed.problem.empty(), "a reason without a refusal");
    const auto& tail = parsed.options.tail_words;
    fuzz::require(tail.size() <= words.size(), "a tail longer than the command line");
    const std::size_t first = words.size() - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i)
        fuzz::require(tail[i] == words[first + i], "a tail that is not the command line's last words");
    if (!tail.empty() && (first == 0 || words[first - 1] != "--")) {
        const std::string& start = tail.front();
        fuzz::require(start.size() < 2 || start[0] != '-', "an option taken for the tail");
    }
    if (parsed.options.drop_file) fuzz::require(!parsed.options.drop_file->empty(), "an empty drop file path");
    return 0;
}
