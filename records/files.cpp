#include "records/files.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "host/control.h"
#include "host/error_trap.h"
#include "host/output.h"
#include "host/platform/platform.h"

namespace dvs {

namespace {

Files& files() {
  return platform().files();
}

// How many RecordsLock objects this process holds now.
int records_lock_depth = 0;
// Whether a rename under the lock waits for the folder's sync, due before the lock is let go.
bool renames_unsynced = false;

// What a door killed while writing may have left; each is only written under the lock.
constexpr const char* temporaries[] = {
    "DVS-user.dat.tmp",  "DVS-best.asc.tmp",   "DVS-last.asc.tmp",   "DVS.dat.tmp",
    record_files::probe, "DVS-league.dat.tmp", "DVS-league.asc.tmp", "DVS-league-last.asc.tmp"};

// Why the program was being ended while it waited for the lock ("stopped by signal 15
// (Terminated)" as the console says it).
std::string ending_reason(const ProgramEnd& end) {
  return end.reason.empty() ? "stopped" : end.reason;
}

// The wait given up: what the lock file's mark told of its last holder.
std::string lock_bound_reached(const std::string& mark) {
  std::string text = std::string("lock ") + record_files::lock + ": no node has let it go for " +
                     std::to_string(static_cast<int>(records_lock_bound)) + " seconds";
  long process = 0;
  unsigned long long count = 0;
  if (read_lock_mark(mark, process, count))
    text += " (the last to take it was process " + std::to_string(process) + ")";
  return text;
}

// Renames a file under the records lock without waiting for the disk (the lock syncs the
// folder before it is let go), and outside it with the wait.
void commit_rename(const std::string& from, const std::string& to) {
  if (records_lock_depth == 0) {
    check_file(files().rename(from, to));
    return;
  }
  check_file(files().rename_unsynced(from, to));
  renames_unsynced = true;
}

}  // namespace

void check_file(const FileStatus& status) {
  if (!status.ok()) throw FileFailure{status.text()};
}

double seconds_since(double start) {
  double waited = platform().clock().seconds() - start;
  return waited < 0 ? waited + 86400 : waited;
}

double time_of_day_after(double start, double seconds) {
  double until = start + seconds;
  return until >= 86400 ? until - 86400 : until;
}

void file_access_error(const std::string& reason) {
  main_trap(RunTimeFailure{error_code::file_access, section::game, "record files: " + reason},
            false);
  throw ProgramEnd{exit_status::stopped, "record files: " + reason};  // not reached
}

RecordsLock::RecordsLock() : exceptions_(std::uncaught_exceptions()) {
  if (records_lock_depth > 0) {
    ++records_lock_depth;
    return;
  }
  check_file(files().open_queued_lock(record_files::lock, lock_));
  Clock& clock = platform().clock();
  // The last moment the lock was seen to change hands (or the wait began), and its mark then.
  const double began = clock.seconds();
  double moved = began;
  std::optional<std::string> seen;
  for (;;) {
    const double before = clock.seconds();
    FileStatus status = lock_->wait(records_lock_slice);
    if (status.ok()) break;
    const int error = status.error_number();
    if (error != EWOULDBLOCK && error != EINTR) throw FileFailure{status.text()};
    // The platform's wait is where a terminate or hang-up signal is seen; it ends the program
    // by throwing, which here becomes the records' failure so that the reason is told. After a
    // slice that ran out it waits for the slice's end: at hand on the real machine, the time
    // the slice takes on a fake one.
    try {
      platform().wait(
          error == EINTR ? clock.seconds() : time_of_day_after(before, records_lock_slice),
          Waiting::time);
    } catch (const ProgramEnd& end) {
      throw FileFailure{std::string("lock ") + record_files::lock + ": " + ending_reason(end) +
                        " while another node held it"};
    }
    // Another mark: other nodes take the lock in turn, and the wait goes on.
    std::string mark = lock_->mark();
    if (seen && mark != *seen) moved = clock.seconds();
    seen = std::move(mark);
    if (seconds_since(moved) >= records_lock_bound) throw FileFailure{lock_bound_reached(*seen)};
  }
  ++records_lock_depth;
  if (const double waited = seconds_since(began); waited >= records_lock_noted_wait) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", waited);
    const std::string who = node_and_caller();
    // Not waited onto the disk: a note lost in a crash costs nothing, and the lock is held.
    log_note(
        (who.empty() ? "" : who + " ") + "waited " + seconds + " seconds for the records' lock",
        false);
  }
}

RecordsLock::~RecordsLock() noexcept(false) {
  if (--records_lock_depth > 0 || !lock_) return;
  FileStatus synced;
  if (renames_unsynced) {
    renames_unsynced = false;
    synced = files().sync_folder(".");
  }
  lock_.reset();
  if (!synced.ok() && std::uncaught_exceptions() == exceptions_) throw FileFailure{synced.text()};
}

std::int64_t probe_file(const char* name) {
  std::int64_t length = 0;
  check_file(files().probe(name, length));
  return length;
}

std::string read_file(const char* name, size_t most) {
  std::string text;
  FileStatus status = files().read(name, text, most);
  if (status.error_number() == ENOENT) return "";
  check_file(status);
  return text;
}

void remove_file(const char* name) {
  FileStatus status = files().remove(name);
  if (status.error_number() != ENOENT) check_file(status);
}

void check_writable(const char* name) {
  check_file(files().check_writable(name));
}

void check_records_folder() {
  under_records_lock([] {
    // What a door killed while writing left, looked for here only: a file's temporary is
    // written over when the file is next written anyway. One listing of the folder finds them;
    // one that cannot be removed is reported by the write that needs its place.
    std::vector<std::string> names;
    if (files().list(".", names).ok()) {
      for (const std::string& name : names) {
        for (const char* temporary : temporaries)
          if (name == temporary) files().remove(name);
      }
    }
    check_writable(".");
    for (const char* name : record_files::written) check_writable(name);
    // The door only reads the league's files (the table at the scoreboard's question); a link or
    // special file in their place stops it here, not in the middle of a caller's game.
    std::string ignored;
    if (FileStatus settings = files().read(record_files::league_settings, ignored, 0);
        settings.error_number() != ENOENT) {
      check_file(settings);
      for (const char* name : record_files::league_files) {
        if (name == record_files::league_settings) continue;
        FileStatus status = files().read(name, ignored, 0);
        if (status.error_number() != ENOENT) check_file(status);
      }
    }
    std::unique_ptr<WritableFile> file;
    check_file(files().create(record_files::probe, "", file));
    FileStatus status = file->close();
    if (!status.ok()) {
      files().remove(record_files::probe);
      throw FileFailure{status.text()};
    }
    check_file(files().remove(record_files::probe));
  });
}

PreparedFile::PreparedFile(const char* name, std::string_view contents)
    : name_(name), temporary_(std::string(name) + ".tmp") {
  // A rename would replace a file the sysop made read-only all the same: it is refused first.
  check_writable(".");
  check_writable(name);
  // The lock is held, so no other node writes this temporary file at the same time; one left
  // by a crash is simply written over. The new file keeps the permissions the sysop gave the
  // old one.
  std::unique_ptr<WritableFile> file;
  check_file(files().create(temporary_, name_, file));
  FileStatus status = file->append(contents);
  if (status.ok()) status = file->sync();
  FileStatus closed = file->close();
  if (status.ok()) status = closed;
  if (!status.ok()) {
    files().remove(temporary_);
    throw FileFailure{status.text()};
  }
}

PreparedFile::~PreparedFile() {
  if (!committed_) files().remove(temporary_);
}

void PreparedFile::commit() {
  commit_rename(temporary_, name_);
  committed_ = true;
}

void sync_renames() {
  if (!renames_unsynced) return;
  renames_unsynced = false;
  check_file(files().sync_folder("."));
}

void rewrite_file(const char* name, std::string_view contents) {
  PreparedFile file(name, contents);
  file.commit();
}

void rename_file(const char* from, const char* to) {
  commit_rename(from, to);
}

bool read_number_field(std::string_view text, double lowest, double highest, bool whole,
                       double& value) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  size_t last = text.find_last_not_of(" \t");
  std::string number(text.substr(first, last - first + 1));
  // Only the forms the files are written in: sign, digits and point, an exponent with E or D.
  // Words such as INF and NAN, hexadecimal and anything after the number are refused.
  size_t i = 0;
  if (number[i] == '-' || number[i] == '+') ++i;
  size_t digits = 0;
  while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i, ++digits;
  if (i < number.size() && number[i] == '.') {
    ++i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < number.size() && std::strchr("EeDd", number[i])) {
    number[i++] = 'e';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    size_t exponent_digits = 0;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])))
      ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != number.size()) return false;
  double v = std::strtod(number.c_str(), nullptr);
  if (!std::isfinite(v) || v < lowest || v > highest) return false;
  if (whole && v != std::floor(v)) return false;
  value = v + 0.0;  // no minus zero
  return true;
}

void report_skipped(const char* file, const std::vector<SkippedLine>& skipped) {
  for (const SkippedLine& s : skipped) {
    sysop_note(std::string("dvs: ") + file + " line " + std::to_string(s.line) +
               " skipped: " + s.why);
  }
}

double field_number(std::string_view text) {
  size_t i = 0;
  auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  while (blank(i)) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool any_digit = false;
  while (digit(i)) number += text[i++], any_digit = true;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (digit(i)) number += text[i++], any_digit = true;
  }
  if (!any_digit) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t k = i + 1;
    std::string exponent = "e";
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) exponent += text[k++];
    if (digit(k)) {
      while (digit(k)) exponent += text[k++];
      number += exponent;
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

FileStatus read_bounded(const std::string& name, size_t limit, std::string& contents) {
  FileStatus status = files().read(name, contents, limit + 1);
  if (status.ok() && contents.size() > limit) return FileStatus::failure("read " + name, EFBIG);
  return status;
}

bool league_configured() {
  std::string ignored;
  return files().read(record_files::league_settings, ignored, 0).error_number() != ENOENT;
}

}  // namespace dvs
