// umx --survey --html PAGE: the survey as one self-contained HTML page, to
// look at rather than read: charts (inline SVG) of the files and bytes by
// source and of the folders with the most work or trouble, the files that
// would be skipped or fail with their reasons, and the close calls of the
// detection with the --from to try.  No script, nothing from the network.
#pragma once

#include <string>

#include "run_plan.h"

// Writes the page for `plan`, headed `title`, to `path` (replaced whole
// in one rename); false with `problem` set when it cannot.
bool write_survey_page(const RunPlan& plan, const std::string& path, const std::string& title,
                       std::string* problem);
