// One time step of the model and the new-start sequence.
#pragma once

#include <string>

namespace tolvena {

// Advances the model by one time step.
void kolm_();

// Builds the initial model state of a new start.
void setkolm();

// Ends the run (status 1) at the step where it diverged, when one of the step's own
// reductions (out-of-balance ratio, step limits) is not a finite number. Costs four tests a step.
void stop_if_diverged();

// Ends the run because what (a quantity of the step) holds value, which is not finite: the log
// and standard error name the step, the time and the first node or element that is not finite.
[[noreturn]] void stop_diverged(const std::string& what, double value);

}  // namespace tolvena
