// An in-memory folder for tests: files are strings, every step asked for is recorded, and any
// step can be made to fail on demand, the way leveldb's fault-injection Env fails its files.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/platform/files.h"

namespace dvs {

// The steps the file operations are made of; each can be made to fail.
enum class FileStep { open, read, write, sync, close, rename, remove, lock, access };

// The word a failure of the step starts with, as the real disk words it ("fsync", "delete").
const char* file_step_word(FileStep step);

class MemoryFiles : public Files {
 public:
  // The next `step` on the file `name` (on any file when `name` is empty) fails with the errno
  // `error_number` and changes nothing. Several may wait; each fails once.
  void fail_next(FileStep step, int error_number = EIO, std::string name = "");
  // The step that will be recorded as `steps[index]` fails with `error_number`, whatever it is:
  // a test goes through a whole update failing each of its steps in turn.
  void fail_step(size_t index, int error_number = EIO) {
    fail_at_ = index;
    fail_at_error_ = error_number;
  }

  bool exists(const std::string& name) const { return folder.count(name) != 0; }
  // Whether every rename so far lasts through a crash: none was made by rename_unsynced since
  // the folder was last synced.
  bool renames_synced() const { return !renames_unsynced_; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const;
  // Whether the file's last bytes written have been synced.
  bool synced(const std::string& name) const { return unsynced_.count(name) == 0; }
  bool locked() const { return locked_; }

  // Names (files, or "." for the folder) whose mode forbids writing: check_writable refuses
  // them, and a read-only folder refuses new files, renames and deletions.
  std::set<std::string> read_only;
  // Another node holds the lock and never lets it go: try_lock fails with EWOULDBLOCK while
  // this is set, and so does each wait of a queued lock, as a slice that ended without it.
  bool held_elsewhere = false;
  // Other nodes hold the lock while this gives an errno: each wait of a queued lock asks it
  // (after `held_elsewhere`) and ends with that, EWOULDBLOCK for a slice that ended without the
  // lock, EINTR for a signal that came first; 0 lets the lock be had. A test changes the
  // holders' mark in between (folder["DVS.lck"], see lock_mark), as nodes that take the lock
  // in turn do, and ends the wait as a signal would (FakePlatform::pending_end).
  std::function<int()> other_holders;
  // The process number of this folder's own holder, in the marks it leaves.
  long process = 4242;

  // The folder: file name to contents.
  std::map<std::string, std::string> folder;
  // Every step asked for, in order: "open DVS.dat", "fsync DVS.dat.tmp",
  // "rename DVS.dat.tmp DVS.dat", "fsync ." for a folder synced, "unlock DVS.lck" when a lock
  // is let go (a step that cannot fail).
  std::vector<std::string> steps;
  size_t most_read = 0;  // the most bytes one read has handed out

  FileStatus read(const std::string& name, std::string& contents,
                  size_t most = std::string::npos) override;
  FileStatus probe(const std::string& name, std::int64_t& length) override;
  FileStatus create(const std::string& name, const std::string& like,
                    std::unique_ptr<WritableFile>& file) override;
  FileStatus rename(const std::string& from, const std::string& to) override;
  FileStatus rename_unsynced(const std::string& from, const std::string& to) override;
  FileStatus sync_folder(const std::string& folder) override;
  FileStatus remove(const std::string& name) override;
  FileStatus append(const std::string& name, std::string_view bytes) override;
  FileStatus lock(const std::string& name, std::unique_ptr<FileLock>& lock) override;
  // Never waits: the lock is free, or held by this folder or by another node.
  FileStatus try_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                      double patience) override;
  // Each wait is one slice: the lock is had at once unless another node holds it
  // (`held_elsewhere`, `other_holders`). Taken, it leaves the mark "4242 N".
  FileStatus open_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock) override;
  FileStatus check_writable(const std::string& name) override;
  // The files directly in a folder: the names "folder/x" of the map as "x" ("." lists the names
  // without a slash). A folder is there once made or once a file is in it.
  FileStatus list(const std::string& folder, std::vector<std::string>& names) override;
  FileStatus make_folder(const std::string& name) override;
  FileStatus create_new(const std::string& name, std::string_view bytes) override;
  FileStatus append_unsynced(const std::string& name, std::string_view bytes) override;
  // Every file's bytes count as synced from then on.
  FileStatus sync_all(const std::string& name) override;

  // The folders made.
  std::set<std::string> folders;

 private:
  friend class MemoryWritableFile;
  friend class MemoryLock;
  friend class MemoryQueuedLock;
  // Records the step and fails it when a failure waits for it.
  FileStatus take_step(FileStep step, const std::string& name, const std::string& detail = "");
  // Records a step that cannot fail; a failure asked for at its place is not kept for later.
  void note_step(const std::string& step);
  bool folder_read_only() const { return read_only.count(".") != 0; }

  struct Failure {
    FileStep step;
    int error_number;
    std::string name;
  };
  std::vector<Failure> failures_;
  size_t fail_at_ = static_cast<size_t>(-1);
  int fail_at_error_ = EIO;
  std::set<std::string> unsynced_;
  bool renames_unsynced_ = false;
  bool locked_ = false;
};

}  // namespace dvs
