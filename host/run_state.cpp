/*
 * Defines the three shared records and resets them by assigning default-constructed values.
 */
#include "host/run_state.h"

namespace dvs {

RunParameters run;
OutputState out;
InputState in;

void reset_run_state() {
  run = RunParameters{};
  out = OutputState{};
  in = InputState{};
}

}  // namespace dvs
