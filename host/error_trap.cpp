#include "host/error_trap.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "host/control.h"
#include "host/output.h"
#include "host/visit_state.h"
#include "records/files.h"

namespace dvs {

namespace {

constexpr const char* log_name = "DVS.LOG";

// A line on the local screen only (and the sysop's notes where no terminal shows it).
void local_line(std::string_view text) {
  Screen& screen = platform().screen;
  screen.write(text);
  screen.newline();
  sysop_note(text);
}

// Appends a line to the log under the records' lock; the status of the append, or a
// FileFailure when the lock could not be had.
FileStatus append_to_log(std::string_view text) {
  RecordsLock lock;
  return platform().files().append(log_name, std::string(text) + "\r\n");
}

// Says a line to the caller and on the local screen while the program is already stopping: a
// time limit or a lost caller met on the way does not keep the trap from ending as it means to.
void print_while_stopping(std::string_view text) {
  try {
    print_line(text);
  } catch (const ProgramEnd&) {
  }
}

}  // namespace

float game_value(double value) {
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
    char text[64];
    std::snprintf(text, sizeof text, "a game value out of range (%g)", value);
    throw RunTimeFailure{error_code::overflow, section::game, text};
  }
  return static_cast<float>(value);
}

bool back_to_turn_display(int code) {
  return code == error_code::invalid_argument || code == error_code::overflow ||
         code == error_code::type_mismatch || code == error_code::text_too_long;
}

bool retried(int code) {
  return code == error_code::device_timeout || code == error_code::device_io;
}

std::string debug_line(int section, int code) {
  return "DVS DEBUG Error Trap Entry ERL= " + number(section) + " " + "  ERR= " + number(code) +
         " ";
}

std::string sub_debug_line(int section, int code) {
  return "DVS-SUB DEBUG Error Trap Entry ERL= " + number(section) + " ERR=" + number(code) + " ";
}

std::string date_time_text(const Date& date, double seconds) {
  long s = static_cast<long>(seconds);
  char when[64];
  std::snprintf(when, sizeof when, "%02d-%02d-%04d %02ld:%02ld:%02ld", date.month, date.day,
                date.year, s / 3600 % 24, s / 60 % 60, s % 60);
  return when;
}

std::string untrapped_line(int section, int code, const Date& date, double seconds) {
  return "DVS Untrapped Error ERL=" + number(section) + " ERR=" + number(code) + " Date >" +
         date_time_text(date, seconds);
}

RunTimeFailure failure_of_current_exception(int section) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return RunTimeFailure{error_code::out_of_memory, section, "out of memory"};
  } catch (const std::exception& e) {
    return RunTimeFailure{error_code::internal, section, e.what()};
  }
}

void main_trap(const RunTimeFailure& failure, bool at_turn_display) {
  local_line(debug_line(failure.section, failure.code));
  if (at_turn_display && back_to_turn_display(failure.code)) return;
  if (failure.code == error_code::file_access) {
    print_while_stopping("FILE ACCESS ERROR - STOPPING");
    throw ProgramEnd{exit_status::stopped, failure.reason};
  }
  Clock& clock = platform().clock();
  std::string line = untrapped_line(failure.section, failure.code, clock.today(), clock.seconds());
  print_while_stopping(line);
  std::string reason = failure.reason;
  try {
    write_log(line);
  } catch (const ProgramEnd& log_failed) {
    reason += "; and the error log: " + log_failed.reason;
  }
  throw ProgramEnd{exit_status::software, reason};
}

void door_routine_trap(const RunTimeFailure& failure) {
  local_line(sub_debug_line(failure.section, failure.code));
  if (failure.section == section::drop_file) {
    local_line("Error accessing DORINFO1.DEF file!");
    throw ProgramEnd{exit_status::stopped, failure.reason};
  }
  std::string reason = failure.reason;
  // A failure of the log itself is not logged again.
  if (failure.section != section::output && failure.section != section::log_writer) {
    try {
      write_log("Untrapped DVS-SUB Error> " + number(failure.code) + " Line> " +
                number(failure.section));
      write_log("Please record error and circumstances. Also, if the error");
      write_log("is Severe, Please inform the authors of DVS!");
    } catch (const ProgramEnd& log_failed) {
      reason += "; and the error log: " + log_failed.reason;
    }
  }
  throw ProgramEnd{exit_status::stopped, reason};
}

void write_log(std::string_view text) {
  // Every node of the board appends to the one log; the records' lock keeps lines whole, and
  // its wait is bounded and ended by the signals that end the door.
  std::string failed;
  try {
    FileStatus status = append_to_log(text);
    if (!status.ok()) failed = status.text();
  } catch (const FileFailure& failure) {
    failed = failure.what;
  }
  if (!failed.empty())
    door_routine_trap(
        RunTimeFailure{error_code::file_access, section::output, "error log: " + failed});
}

void check_error_log() {
  std::string ignored;
  FileStatus status = platform().files().read(log_name, ignored, 0);
  // Not there yet, or there but not for reading (the door only appends): no stop here.
  if (status.ok() || status.error_number() == ENOENT || status.error_number() == EACCES) return;
  main_trap(
      RunTimeFailure{error_code::file_access, section::start_up, "error log: " + status.text()},
      false);
}

void sysop_note(std::string_view text) {
  if (!platform().note(text)) log_note(text);
}

void log_note(std::string_view text, bool synced) {
  Clock& clock = platform().clock();
  std::string line = date_time_text(clock.today(), clock.seconds()) + " " + std::string(text);
  // Not under the records' lock: a note is often made while the door is ending, and must not
  // wait on another node. One appending write keeps the line whole all the same.
  line += "\r\n";
  if (synced)
    platform().files().append(log_name, line);
  else
    platform().files().append_unsynced(log_name, line);
}

std::string what_would_stop(const std::function<void()>& work) {
  try {
    work();
  } catch (const ProgramEnd& end) {
    return end.reason.empty()
               ? "the door would end here (status " + std::to_string(end.status) + ")"
               : end.reason;
  } catch (const RunTimeFailure& failure) {
    return failure.reason.empty() ? "error " + std::to_string(failure.code) : failure.reason;
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace dvs
