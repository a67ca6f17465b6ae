// The ways an operation is left early. Each is caught in exactly one place.
#pragma once

#include <string>
#include <utility>

namespace dvs {

// The program's exit statuses.
namespace exit_status {
constexpr int ok = 0;         // the visit is over: the last "N", a time-out, a dropped caller
constexpr int stopped = 1;    // a stopping error: no command line, the record files failed
constexpr int usage = 2;      // a command line that asks for something the door cannot do
constexpr int software = 70;  // an unexpected failure inside the program
// A signal (interrupt, terminate, hang-up) ended the program: 128 + its number.
constexpr int by_signal(int signal_number) {
  return 128 + signal_number;
}
}  // namespace exit_status

// Ends the program early: a time-out, the time limit, a dropped caller at a profile question,
// a signal, a stopping error. Caught in door_main, which closes everything, says the reason
// (when there is one) once the console is put back, and exits with `status`.
struct ProgramEnd {
  explicit ProgramEnd(int end_status = exit_status::ok, std::string why = {})
      : status(end_status), reason(std::move(why)) {}
  int status;
  std::string reason;  // said on stderr on the way out when not empty
};

// The status screen is being drawn for a caller who has already typed a key: the drawing
// stops and the turn goes straight to its prompt. Caught by turn start.
struct AbandonDisplay {};

// How a player's command ends.
enum class CommandEnd { keep_turn, use_turn, end_game };

}  // namespace dvs
