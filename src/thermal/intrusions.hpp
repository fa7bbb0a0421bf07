// Random emplacement of magma bodies from the schedule "intrus.inp".
#pragma once

#include <cstdint>

namespace tolvena {

// Reads "intrus.inp" when present (intrus_on 1), shrinks the start ranges so that a whole
// body fits and seeds the random generator from the operating system.
void readintrusions();

// May place one intrusion during this thermal step, with a probability proportional to its
// length.
void makeintrusions();

// Seeds the intrusions' random generator with a fixed value (reproducible runs in tests).
void seed_intrusions(std::uint32_t seed);

}  // namespace tolvena
