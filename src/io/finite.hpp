// The check made before a snapshot or a save is written: a field that holds a value that is
// not a finite number (the model has blown up) ends the run rather than fill the records with
// NaN or infinities.
#pragma once

#include <cmath>
#include <string>

namespace tolvena {

// Ends the run (status 1), in the log and on standard error, naming the field, the place of
// the value and the step; output says what is not written ("snapshot", "save").
[[noreturn]] void stop_not_finite(const char* output, const std::string& field, const std::string& where, double value);

std::string node_at(int j, int i);
std::string element_at(int j, int i);

// Each of these checks every value of one state array over the active grid: nodes j = 1..nz,
// i = 1..nx (both components of a two-component array), or elements j = 1..nz-1, i = 1..nx-1.
template <typename A>
void check_nodes(const char* output, const char* field, const A& a, int nx, int nz) {
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= nz; ++j)
            if (!std::isfinite(a(j, i))) stop_not_finite(output, field, node_at(j, i), a(j, i));
}

template <typename A>
void check_nodes2(const char* output, const char* field, const A& a, int nx, int nz) {
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= nx; ++i)
            for (int j = 1; j <= nz; ++j)
                if (!std::isfinite(a(j, i, k)))
                    stop_not_finite(output, field, (k == 1 ? "x of " : "z of ") + node_at(j, i), a(j, i, k));
}

template <typename A>
void check_elements(const char* output, const char* field, const A& a, int nx, int nz) {
    for (int i = 1; i <= nx - 1; ++i)
        for (int j = 1; j <= nz - 1; ++j)
            if (!std::isfinite(a(j, i))) stop_not_finite(output, field, element_at(j, i), a(j, i));
}

}  // namespace tolvena
