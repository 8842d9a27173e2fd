#pragma once
// The report page: bench_report.py turns a result or a comparison into
// DIR/index.html with its plots beside it, drawn with matplotlib. The page
// loads nothing from the network, so it opens from file:// anywhere.
#include <string>

// Runs the script (from the source tree, or from the data folder of an
// install: tools/bench/data_paths.h) on input, a result or a comparison file,
// into dir, with the first Python 3 that has matplotlib: $KESTRIX_PYTHON,
// python3 on PATH, then /usr/bin/python3, where Debian installs
// python3-matplotlib. False, with the reason in error, when the page could
// not be made.
bool writeReport(const std::string& input, const std::string& dir, std::string& error);
