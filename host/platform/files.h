// The disk: the few file operations the record files are made of, behind one interface so that
// tests can run them on an in-memory folder that fails on demand. Every failure keeps its reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dvs {

// How a file operation went: ok, or what was being done and the system's reason it failed.
class FileStatus {
 public:
  FileStatus() = default;  // ok
  // `doing` names the operation and its file ("fsync DVS.dat.tmp"); `error_number` is the errno.
  static FileStatus failure(std::string_view doing, int error_number);
  // The same with a reason of the program's own in place of the errno's words.
  static FileStatus failure(std::string_view doing, int error_number, std::string_view reason);

  bool ok() const { return error_number_ == 0; }
  int error_number() const { return error_number_; }
  // "fsync DVS.dat.tmp: Input/output error"; empty when ok.
  const std::string& text() const { return text_; }

 private:
  int error_number_ = 0;
  std::string text_;
};

// The words for an errno, the same on every system ("Resource temporarily unavailable").
std::string errno_words(int error_number);

// A file opened for writing. Its bytes are on the disk only once synced.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual FileStatus append(std::string_view bytes) = 0;
  virtual FileStatus sync() = 0;
  // Further calls after a close fail.
  virtual FileStatus close() = 0;
};

// An exclusive lock, held until destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A lock file the nodes of a board take in turn, open for one node's wait and holding; the lock
// is let go when this is destroyed. Each node that takes the lock leaves its mark in the file,
// so that a node waiting for it sees the lock change hands.
class QueuedLock : public FileLock {
 public:
  // Waits for the lock in the kernel's queue, at most `slice` seconds: ok once held (and this
  // node's mark left in the file); EWOULDBLOCK when the slice ended first, EINTR when a signal
  // came first (the caller looks at why and waits again); else why it cannot be had.
  virtual FileStatus wait(double slice) = 0;
  // The mark of the node that took the lock last (see lock_mark); empty when none left one.
  virtual std::string mark() = 0;
};

// A holder's mark: its process number and how many times the lock had been taken, counting this
// time ("1234 57"); and the two read back from a mark (false when it is no mark).
std::string lock_mark(long process, unsigned long long count);
bool read_lock_mark(std::string_view mark, long& process, unsigned long long& count);

// Every file is opened as the files of a folder others may write into must be: never through a
// symbolic link (no file outside the folder is ever read, written or created), never waiting on
// a named pipe or a device, and only when it is a regular file; anything else fails with its
// reason ("open DVS-best.asc: not a regular file (a named pipe)").
class Files {
 public:
  virtual ~Files() = default;
  // The whole file, or its first `most` bytes. A missing file fails with ENOENT.
  virtual FileStatus read(const std::string& name, std::string& contents,
                          size_t most = std::string::npos) = 0;
  // The length of a file in bytes; a missing file is created empty first.
  virtual FileStatus probe(const std::string& name, std::int64_t& length) = 0;
  // Opens a file for writing from its start, emptied. It takes the permissions and the group of
  // the file `like` when that exists, so that a file replaced by one user's door stays usable
  // by the others that share the folder.
  virtual FileStatus create(const std::string& name, const std::string& like,
                            std::unique_ptr<WritableFile>& file) = 0;
  // Renames `from` over `to` in one step, and makes the rename last through a crash.
  virtual FileStatus rename(const std::string& from, const std::string& to) = 0;
  // Renames as `rename` does without waiting for the disk: the rename lasts through a crash of
  // the machine once `sync_folder` has run. Several renames in one folder share one wait.
  virtual FileStatus rename_unsynced(const std::string& from, const std::string& to) = 0;
  // Waits until the renames in the folder `folder` are on the disk.
  virtual FileStatus sync_folder(const std::string& folder) = 0;
  // Deletes a file. A missing file fails with ENOENT.
  virtual FileStatus remove(const std::string& name) = 0;
  // Adds the bytes at the end of a file, created when missing, and flushes them to the disk.
  virtual FileStatus append(const std::string& name, std::string_view bytes) = 0;
  // Waits for the exclusive lock of the lock file `name`, created when missing. Every node of
  // the board locks the same file, so only one holds it at a time.
  virtual FileStatus lock(const std::string& name, std::unique_ptr<FileLock>& lock) = 0;
  // Takes the exclusive lock of `name` (created when missing), waiting at most `patience`
  // seconds for another to let it go; fails with EWOULDBLOCK when another still holds it, or
  // with EINTR when a signal comes first.
  virtual FileStatus try_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                              double patience) = 0;
  // Opens the lock file `name` (created when missing) for a wait in the kernel's queue, in
  // slices between which the caller looks at the holders' marks and at signals.
  virtual FileStatus open_queued_lock(const std::string& name,
                                      std::unique_ptr<QueuedLock>& lock) = 0;
  // Whether a file (or folder) may be written and replaced: ok when it may or when it is
  // missing; EACCES when its mode gives no one write permission (the sysop made it read-only: a
  // rename would replace it all the same, and the superuser's access() would say yes); EPERM
  // when it belongs to another user in a sticky folder of yet another (a rename over it would
  // fail); a link or a special file in its place is refused; else access()'s reason.
  virtual FileStatus check_writable(const std::string& name) = 0;

  // What the league needs of the mailer's folders, beside the records.
  // The names in a folder (neither "." nor ".."), in no order.
  virtual FileStatus list(const std::string& folder, std::vector<std::string>& names) = 0;
  // Creates a folder; one that is there already is fine.
  virtual FileStatus make_folder(const std::string& name) = 0;
  // Creates a file that must not exist yet (EEXIST when it does; a symbolic link counts) with
  // `bytes` in it, there whole or not at all, never seen empty or half written, even by a
  // process killed half-way: the busy flag a mailer takes for a node it works on.
  virtual FileStatus create_new(const std::string& name, std::string_view bytes) = 0;
  // Adds the bytes at the end of a file as `append` does, without waiting for the disk.
  virtual FileStatus append_unsynced(const std::string& name, std::string_view bytes) = 0;
  // Waits until everything written to the file system holding `name` is on the disk: one wait
  // for many files written at once, where a sync of each would wait for each.
  virtual FileStatus sync_all(const std::string& name) = 0;
};

// The real disk: open, read, write, fsync, rename and flock (LockFileEx on Windows).
std::unique_ptr<Files> make_disk_files();

// On the real disk, for a file the program replaces that is not one of the records: ok when
// `name` is a regular file or nothing is there; else refused as the record files refuse it
// ("write x: not a regular file (a named pipe)"), or lstat's reason.
FileStatus check_regular(const std::string& name, std::string_view doing);


}  // namespace dvs
