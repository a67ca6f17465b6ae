// The error traps and the error log: where run-time failures end up. A failure carries an error
// code and the number of the program section it happened in; the main trap retries, sends the
// game back to the turn display or stops, and the door-routine trap guards the drop-file
// reader and the log writer.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "host/platform/platform.h"

namespace dvs {

// The codes the traps tell apart, and the codes given to failures of this program that the old
// machine did not have.
namespace error_code {
constexpr int invalid_argument = 5;
constexpr int overflow = 6;  // a game value not finite or out of the float range
constexpr int out_of_memory = 7;
constexpr int type_mismatch = 13;
constexpr int text_too_long = 15;
constexpr int device_timeout = 24;
constexpr int internal = 51;        // an unexpected failure inside the program
constexpr int file_not_found = 53;  // the drop file could not be used
constexpr int device_io = 57;
constexpr int file_access = 75;  // a record file or the log could not be used
}  // namespace error_code

// The program section in force when a failure happens: the line number it is logged with.
namespace section {
constexpr int start_up = 0;
constexpr int introduction = 10000;
constexpr int turn_display = 20000;
constexpr int status_screen = 20100;
constexpr int game = 21000;  // the command loop and everything the game does
constexpr int log_writer = 36050;
constexpr int output = 610;  // the log writer's file work and the output primitives
constexpr int drop_file = 64006;
}  // namespace section

// A run-time failure on its way to a trap. `reason` says what was being done and why it failed
// ("write DVS.LOG: No space left on device"); it is said on stderr when the program stops.
struct RunTimeFailure {
  int code = error_code::internal;
  int section = section::game;
  std::string reason;
};

// The main trap's reaction to codes 5, 6, 13 and 15: the game goes on at the turn display.
bool back_to_turn_display(int code);
// The main trap's reaction to codes 24 and 57: the failing step is tried again.
bool retried(int code);

// The main trap, for a failure that reached it. With `at_turn_display`, codes 5, 6, 13 and 15
// show the debug line and return: the caller draws the status screen again. Everything else
// (and those codes where no turn display can follow) ends the program by throwing ProgramEnd:
// code 75 with "FILE ACCESS ERROR - STOPPING", any other code as an untrapped error shown to
// the caller and logged.
void main_trap(const RunTimeFailure& failure, bool at_turn_display);

// The door-routine trap: the debug line on the local screen, then "Error accessing
// DORINFO1.DEF file!" for a drop-file failure, or the three log lines for any other failure
// (none for a failure of the log itself); the program ends.
[[noreturn]] void door_routine_trap(const RunTimeFailure& failure);

// Appends `text` as one CR LF line to "DVS.LOG" in the working folder, under the records'
// lock. A failure goes to the door-routine trap, which ends the program.
void write_log(std::string_view text);

// A line for the sysop only: on the local screen, and where no terminal shows that screen, on
// stderr (unless that is the caller's connection) and in DVS.LOG with the date and time, so
// that none is lost. A log that cannot be written is passed over here.
void sysop_note(std::string_view text);
// Before the caller plays: DVS.LOG must be a plain file of the folder, or not there yet. A link,
// a named pipe, a device or a folder in its place would drop every line the door logs (or
// write them elsewhere): it stops the door as a record file in that state does ("FILE ACCESS
// ERROR - STOPPING"). A log that only cannot be written does not stop the door.
void check_error_log();

// The DVS.LOG part of that: the line with the date and time, if the log can be written; it
// never waits for the records' lock. `synced`: it is on the disk when this returns; a line a
// crash may lose (a caller's arrival) is not waited for, so that the caller is not kept waiting.
void log_note(std::string_view text, bool synced = true);

// Runs `work` with every failure that escapes it as a RunTimeFailure of `section`: running out
// of memory is code 7, any other exception of the library code 51. ProgramEnd and the other
// ways of leaving early pass through untouched.
template <class Work>
void in_section(int section, Work&& work);

// `value` as a game value (the game keeps its values in floats): a code 6 failure of the game
// section where it is not finite or lies outside the float range, so that nothing out of range
// is ever stored.
float game_value(double value);

// The lines the traps write, exactly.
std::string debug_line(int section, int code);      // the main trap's, on the local screen
std::string sub_debug_line(int section, int code);  // the door-routine trap's
std::string untrapped_line(int section, int code, const Date& date, double seconds);
// mm-dd-yyyy hh:mm:ss, as the log writes a moment.
std::string date_time_text(const Date& date, double seconds);

// What `in_section` does with an exception it caught: a RunTimeFailure of `section`.
RunTimeFailure failure_of_current_exception(int section);

template <class Work>
void in_section(int section, Work&& work) {
  try {
    work();
  } catch (const RunTimeFailure&) {
    throw;
  } catch (const std::exception&) {
    throw failure_of_current_exception(section);
  }
}

// Runs a piece of the door's start-up where nothing may be played (the sysop's checks): what
// would end the program is handed back as the reason, the door's own words for it first; empty
// when nothing would.
std::string what_would_stop(const std::function<void()>& work);

}  // namespace dvs
