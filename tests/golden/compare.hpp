// Comparison of a run's output files with a folder of reference outputs, field by field: the
// index files byte for byte, integer fields exactly, the other values within one float32
// rounding step relative to their size.
#pragma once

#include <string>
#include <vector>

namespace tolvena::testing {

// Largest relative difference that counts as the same value: one rounding to single precision.
constexpr double golden_rtol = 1.0 / (1 << 23);

struct GoldenOutcome {
    std::vector<std::string> failures;  // one message per file that differs beyond its tolerance
    std::vector<std::string> inexact;   // files whose bytes differ within the tolerance
    int identical = 0;                  // files identical byte for byte
};

// The output files of a run directory that a golden run compares: the snapshots (*.0) with their
// index, the saves (*.rs) with theirs, "area.dat" and "forc.0"; sorted by name.
std::vector<std::string> golden_files(const std::string& dir);

// Compares every reference file of ref_dir with the file of the same name in run_dir; a file in
// one folder and not in the other is a failure too.
GoldenOutcome compare_golden(const std::string& ref_dir, const std::string& run_dir);

}  // namespace tolvena::testing
