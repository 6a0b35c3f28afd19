// Fitting texts into the fixed columns of the scores screen and the bulletins.
#pragma once

#include <string>
#include <string_view>

namespace pegola::records {

// text padded with blanks to width, or cut to it, so the columns after it stay in place.
inline std::string in_column(std::string_view text, std::size_t width)
{
    std::string cell(text.substr(0, width));
    cell.resize(width, ' ');
    return cell;
}

// text after blanks up to width; a longer text stands as it is.
inline std::string right_aligned(std::string_view text, std::size_t width)
{
    std::string cell(text.size() < width ? width - text.size() : 0, ' ');
    cell += text;
    return cell;
}

// The code page 437 box pieces the bulletins are drawn with.
constexpr char shade = '\xB2';
constexpr char vertical = '\xB3';
constexpr char horizontal = '\xC4';

// The parts, one after another, as one text.
template <class... Parts>
std::string cat(const Parts&... parts)
{
    std::string text;
    ((text += parts), ...);
    return text;
}

// count blanks; none for a count below one.
inline std::string blanks(long count) { return std::string(count > 0 ? static_cast<std::size_t>(count) : 0, ' '); }

// A place in the ranking in four characters: " 9. ", "10. ".
inline std::string place_text(int place) { return (place < 10 ? " " : "") + std::to_string(place) + ". "; }

} // namespace pegola::records
