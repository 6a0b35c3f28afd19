#include "setup/console.h"

#include <unistd.h>

#include "core/system_call.h"

namespace pegola::setup {

namespace {

// Each colour starts from a reset, so no bold is left over from bright white when cyan follows.
std::string_view sgr(Colour colour)
{
    switch (colour) {
    case Colour::cyan: return "\x1b[0;36m";
    case Colour::magenta: return "\x1b[0;35m";
    case Colour::yellow: return "\x1b[0;1;33m";
    case Colour::bright_white: return "\x1b[0;1;37m";
    }
    return "";
}

} // namespace

Console::Console(int in_fd, int out_fd)
    : out_fd_(out_fd), decoration_(::isatty(out_fd) ? Decoration::ansi : Decoration::none), reader_(in_fd)
{
}

void Console::clear_screen()
{
    if (decoration_ == Decoration::ansi) pending_ += "\x1b[2J\x1b[H";
}

void Console::colour(Colour colour)
{
    if (decoration_ == Decoration::ansi) pending_ += sgr(colour);
}

void Console::text(std::string_view text)
{
    pending_ += text;
    if (!text.empty()) at_line_start_ = text.back() == '\n';
}

void Console::line(std::string_view text)
{
    pending_ += text;
    pending_ += '\n';
    at_line_start_ = true;
}

std::optional<std::string> Console::answer()
{
    show();
    std::optional<std::string> typed = reader_.next_answer();
    // The Enter that ends an answer moves the cursor to the next line; the end of input does not.
    if (typed) at_line_start_ = true;
    return typed;
}

void Console::finish()
{
    if (decoration_ == Decoration::ansi) pending_ += "\x1b[0m";
    show();
}

void Console::report(std::string_view text)
{
    if (!at_line_start_) line("");
    finish();
    std::string report_line{text};
    report_line += '\n';
    // The screen is a courtesy: a failed write to it changes nothing in the files, so it is not reported.
    (void)core::write_all(STDERR_FILENO, report_line);
}

void Console::show()
{
    (void)core::write_all(out_fd_, pending_);
    pending_.clear();
}

} // namespace pegola::setup
