// Outside text as a one-line report for the sysop shows it; the rule is core's, which setup shares.
#pragma once

#include "core/shown_text.h"

namespace pegola {

using core::longest_path_shown;
using core::shown_in_report;

} // namespace pegola
