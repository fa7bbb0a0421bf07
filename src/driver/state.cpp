// Helpers of the state records.
#include "driver/state.hpp"

#include <cstring>
#include <type_traits>

namespace tolvena {

namespace {

// Converts blank-padded names to strings and back, and clears the global records bytewise, in
// place.
template <typename T>
void zero(T& rec) {
    // Refuses a record that gains a member such as std::string, which zeroed bytes would corrupt.
    static_assert(std::is_trivially_copyable_v<T>);
    std::memset(static_cast<void*>(&rec), 0, sizeof(T));
}

}  // namespace

std::string name20_trim(const Name20& n) {
    std::string s(n.data(), n.size());
    const auto last = s.find_last_not_of(' ');
    // "ab" and 18 blanks give last = 1, so two characters; all blanks give an empty string.
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

void name20_set(Name20& n, const std::string& s) {
    n.fill(' ');
    for (std::size_t k = 0; k < n.size() && k < s.size(); ++k) n[k] = s[k];
}

// A new global record needs its line here, or its values survive the reset.
void reset_state() {
    zero(mesh);
    zero(kolm_ctrl);
    zero(process);
    zero(inout);
    zero(stress);
    zero(therm);
    zero(rheol);
    zero(all_arrays);
    zero(geom_arrays);
    zero(temp_arrays);
    zero(rheol_arrays);
    zero(boundc);
    zero(tracers);
    zero(surface_tracer);
    zero(particles);
    zero(remesh);
    zero(intrus);
    zero(hydroth);
    zero(hooks);
    zero(temporary);
}

}  // namespace tolvena
