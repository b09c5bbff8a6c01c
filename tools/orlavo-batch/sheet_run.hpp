#pragma once
// orlavo-batch --sheet: the sources' prints laid out on sheets of paper.

#include "batch_options.hpp"
#include "sources.hpp"

namespace orlavo::batch {

// Writes the sheets (and cut files, a calibration sheet) the options ask for,
// one line on standard output per file written and one on standard error per
// failure; the exit status: 0 all written, 1 a failure.
int run_sheets(const BatchOptions& options, const SourceList& sources);

}  // namespace orlavo::batch
