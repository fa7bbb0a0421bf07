// Stops for fields that are not finite when they are about to be written.
#include "io/finite.hpp"

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "io/fmt.hpp"

namespace tolvena {

void stop_not_finite(const char* output, const std::string& field, const std::string& where, double value) {
    const std::string text = field + " is not a finite number (" + free_real(value) + ") at " + where + ", step " +
                             std::to_string(process.nloop) + ": the " + output + " is not written and the run stops";
    sysmsg(text);
    fatal("tolvena: " + text);
}

std::string node_at(int j, int i) {
    return "node (j=" + std::to_string(j) + ", i=" + std::to_string(i) + ")";
}

std::string element_at(int j, int i) {
    return "element (j=" + std::to_string(j) + ", i=" + std::to_string(i) + ")";
}

}  // namespace tolvena
