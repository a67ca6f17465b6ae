#include "records/files.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// How often a node tries again for the lock another holds.
constexpr double lock_retry = 0.05;

// What a door killed while writing may have left; each is only written under the lock.
constexpr const char* temporaries[] = {
    "DVS-user.dat.tmp",  "DVS-best.asc.tmp",   "DVS-last.asc.tmp",   "DVS.dat.tmp",
    record_files::probe, "DVS-league.dat.tmp", "DVS-league.asc.tmp", "DVS-league-last.asc.tmp"};

// Why the program was being ended while it waited for the lock ("stopped by signal 15
// (Terminated)" as the console says it).
std::string ending_reason(const ProgramEnd& end) {
  return end.reason.empty() ? "stopped" : end.reason;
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

RecordsLock::RecordsLock() {
  if (records_lock_depth > 0) {
    ++records_lock_depth;
    return;
  }
  const double started = platform().clock().seconds();
  for (;;) {
    const double before = platform().clock().seconds();
    FileStatus status = files().try_lock(record_files::lock, lock_, lock_retry);
    if (status.ok()) break;
    if (status.error_number() != EWOULDBLOCK) throw FileFailure{status.text()};
    if (seconds_since(started) >= records_lock_bound) {
      throw FileFailure{std::string("lock ") + record_files::lock +
                        ": another node has held it for 30 seconds"};
    }
    // The platform's wait is where a terminate or hang-up signal is seen; it ends the program
    // by throwing, which here becomes the records' failure so that the reason is told.
    try {
      platform().wait(time_of_day_after(before, lock_retry), Waiting::time);
    } catch (const ProgramEnd& end) {
      throw FileFailure{std::string("lock ") + record_files::lock + ": " + ending_reason(end) +
                        " while another node held it"};
    }
  }
  for (const char* name : temporaries) {
    // One that cannot be removed is reported by the write that needs its place.
    files().remove(name);
  }
  ++records_lock_depth;
}

RecordsLock::~RecordsLock() {
  --records_lock_depth;
}

long probe_file(const char* name) {
  long length = 0;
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
  check_file(files().rename(temporary_, name_));
  committed_ = true;
}

void rewrite_file(const char* name, std::string_view contents) {
  PreparedFile file(name, contents);
  file.commit();
}

void rename_file(const char* from, const char* to) {
  check_file(files().rename(from, to));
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
