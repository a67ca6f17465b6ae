// The record files on disk, shared by every node of the board that runs the door: one lock
// around each read-modify-write, and rewrites that replace a file whole or not at all.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines.h"
#include "host/platform/files.h"

namespace dvs {

// The files, each under one spelling, always in the working directory.
namespace record_files {
constexpr const char* user_stats = "DVS-user.dat";
constexpr const char* this_month = "DVS-best.asc";
constexpr const char* last_month = "DVS-last.asc";
constexpr const char* game_records = "DVS.dat";
constexpr const char* lock = "DVS.lck";
// Created and removed again at the start of a visit, to learn whether the folder can be written.
constexpr const char* probe = "DVS.tmp";
constexpr const char* error_log = "DVS.LOG";
// What the door locks and writes, as the check at the start of a visit goes through them.
constexpr const char* written[] = {lock, user_stats, this_month, last_month, game_records};
// A league across boards: its settings (their presence turns it on), what this board holds of
// it, and this and last month's league table.
constexpr const char* league_settings = "DVS-league.cfg";
constexpr const char* league_state = "DVS-league.dat";
constexpr const char* league_table = "DVS-league.asc";
constexpr const char* league_last = "DVS-league-last.asc";
// Checked at the start of a visit on a board in a league, as the files the door writes are.
constexpr const char* league_files[] = {league_settings, league_state, league_table, league_last};
}  // namespace record_files

// Whether this board is in a league: DVS-league.cfg is in the records folder.
bool league_configured();

// How long a node waits for the records lock while no node takes it in turn (seconds): a wait
// in which other nodes take and give back the lock goes on as long as they do.
constexpr double records_lock_bound = 30;
// How often a node waiting for the lock looks whether it has changed hands (seconds).
constexpr double records_lock_slice = 1;
// A wait for the lock this long or longer is noted in DVS.LOG (seconds): nodes queue on it
// when more games end at once than the disk writes in that time.
constexpr double records_lock_noted_wait = 1;

// A file operation failed in a way the game cannot recover from. Thrown by the functions
// below with the failure's reason; `under_records_lock` turns it into the stopping error once
// the lock is released.
struct FileFailure {
  std::string what;  // what was being done and why it failed: "fsync DVS.dat.tmp: ..."
};

// Prints "FILE ACCESS ERROR - STOPPING" and ends the program; the reason is said on the way
// out.
[[noreturn]] void file_access_error(const std::string& reason);

// Holds the exclusive lock of the record files (DVS.lck) for its lifetime. Waits for it in the
// kernel's queue, looking every `records_lock_slice` seconds at the mark the holders leave in
// the lock file: it gives up when the mark has not changed for `records_lock_bound` seconds (no
// node has let the lock go), and as soon as a signal ends the program; either way it fails
// (FileFailure) with what it saw. A wait of `records_lock_noted_wait` or more that ends with
// the lock is noted in DVS.LOG: "Node 3: Ann Lee waited 2.4 seconds for the records' lock".
// The files replaced under it are renamed without waiting for the disk, and the folder is
// synced once, after the last rename and before the lock is let go; a failure of that sync is
// thrown from the destructor as a FileFailure, unless the holding already ends by an exception.
// Taken again inside its lifetime (the log written while the records are), it is the same
// lock: the inner one waits for nothing and lets nothing go.
class RecordsLock {
 public:
  RecordsLock();
  ~RecordsLock() noexcept(false);
  RecordsLock(const RecordsLock&) = delete;
  RecordsLock& operator=(const RecordsLock&) = delete;

 private:
  std::unique_ptr<QueuedLock> lock_;
  int exceptions_ = 0;  // the exceptions under way when it was taken
};

// Runs `work` while holding the records lock. A FileFailure inside stops the program, after
// the lock has been let go.
template <class Work>
void under_records_lock(Work&& work) {
  try {
    RecordsLock lock;
    work();
  } catch (const FileFailure& failure) {
    file_access_error(failure.what);
  }
}

// Throws the failure of the record files when `status` is not ok.
void check_file(const FileStatus& status);

// Seconds of the platform's clock since the time of day `start`, across midnight; and the time
// of day `seconds` after `start`, to wait until.
double seconds_since(double start);
double time_of_day_after(double start, double seconds);

// The length of a file in bytes; a missing file is created empty (and so has length 0).
std::int64_t probe_file(const char* name);

// The whole file, or its first `most` bytes; a missing file reads as empty.
std::string read_file(const char* name, size_t most = std::string::npos);

// The file when it is no longer than `limit` bytes: a longer one fails with EFBIG (no more
// than `limit` + 1 bytes read), a missing one with ENOENT, a link or anything but a regular
// file as Files::read refuses them. For files that come from outside: the mailer's.
FileStatus read_bounded(const std::string& name, size_t limit, std::string& contents);

// Deletes a file; one that is already gone is fine.
void remove_file(const char* name);

// Fails unless the file may be written (or is missing).
void check_writable(const char* name);

// Before the caller starts playing: takes the records lock, removes the temporary files a door
// killed while writing left behind, and makes sure the folder and every record file in it can
// be written, by creating and removing a file there; on a board in a league, that each of the
// league's files is a regular file it can read. Stops the program as any failure of the record
// files does. On the read-only platform of `dvs --check` the same steps are gone through and
// nothing is made or removed.
void check_records_folder();

// A new content for a file, written and flushed to a temporary file beside it and put in
// place by `commit`, which renames it over the old file in one step (under the records lock,
// the folder is synced when the lock is let go; else at once). Dropped uncommitted, the
// temporary file is removed again; one a killed door left is written over. A file (or folder)
// the sysop made read-only is refused before anything is written.
class PreparedFile {
 public:
  PreparedFile(const char* name, std::string_view contents);
  ~PreparedFile();
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  void commit();

 private:
  std::string name_;
  std::string temporary_;
  bool committed_ = false;
};

// Makes the renames made so far under the records lock last through a crash of the machine now,
// before any later one: for renames whose order matters (a month's change).
void sync_renames();

// Writes a file anew through a temporary file and a rename.
void rewrite_file(const char* name, std::string_view contents);

// Renames a file over another in one step, as `PreparedFile::commit` does.
void rename_file(const char* from, const char* to);

// The numeric value of a field as the record files write it: blanks around it skipped, an
// optional sign, digits with at most one point, and an exponent with E or D. No number is 0.
double field_number(std::string_view text);

// Reads a field that must hold nothing but a number (blanks around it allowed) within
// [lowest, highest], and a whole number when `whole`. False for anything else: garbage,
// infinities, NaN, numbers out of range.
bool read_number_field(std::string_view text, double lowest, double highest, bool whole,
                       double& value);

// A line of a record file that was not read, and why.
struct SkippedLine {
  size_t line;  // from 1
  std::string why;
};

// Tells the sysop (the log on stderr) of each line of the file that was skipped.
void report_skipped(const char* file, const std::vector<SkippedLine>& skipped);

}  // namespace dvs
