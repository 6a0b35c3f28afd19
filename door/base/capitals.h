// Letter case as the door knows it: only a to z have capitals; every other byte is itself.
#pragma once

#include <string>
#include <string_view>

#include "core/letter_case.h"

namespace pegola {

using core::in_capitals;

inline std::string in_capitals(std::string_view text)
{
    std::string result(text);
    for (char& c : result) c = in_capitals(c);
    return result;
}

using core::same_ignoring_case;

} // namespace pegola
