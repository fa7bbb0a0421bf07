// One time step of the model and the new-start sequence.
#pragma once

namespace tolvena {

// Advances the model by one time step.
void kolm_();

// Builds the initial model state of a new start.
void setkolm();

}  // namespace tolvena
