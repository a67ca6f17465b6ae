// The ways an operation is left early. Each is caught in exactly one place.
#pragma once

#include <string>
#include <utility>

namespace dvs {

// Ends the program: a time-out, the time limit, a dropped caller at a profile question, the
// last "N", a signal. Caught in main, which closes everything and exits with `status`.
struct ProgramEnd {
  explicit ProgramEnd(int status_ = 0, std::string reason_ = {})
      : status(status_), reason(std::move(reason_)) {}
  int status = 0;
  std::string reason;  // for the sysop, said on stderr once the console is put back
};

// The status screen is being drawn for a caller who has already typed a key: the drawing
// stops and the turn goes straight to its prompt. Caught by turn start.
struct AbandonDisplay {};

// How a player's command ends.
enum class CommandEnd { keep_turn, use_turn, end_game };

}  // namespace dvs
