/*
 * Keeps files as a map from name to contents and carries out the operations of a disk on it. An
 * operation goes through take_step(), which adds a line to `steps` and may return a planned
 * failure, before it makes the change that step stands for. Names written but not yet synced are
 * kept in unsynced_, and one flag, locked_, stands for every lock whatever its name. Open files
 * and locks refer back to the MemoryFiles that made them, which must therefore outlive them.
 */
#include "host/platform/memory_files.h"

#include <algorithm>

namespace dvs {

const char* file_step_word(FileStep step) {
  switch (step) {
    case FileStep::open:
      return "open";
    case FileStep::read:
      return "read";
    case FileStep::write:
      return "write";
    case FileStep::sync:
      return "fsync";
    case FileStep::close:
      return "close";
    case FileStep::rename:
      return "rename";
    case FileStep::remove:
      return "delete";
    case FileStep::lock:
      return "lock";
    case FileStep::access:
      return "access";
  }
  return "?";
}

class MemoryWritableFile : public WritableFile {
 public:
  MemoryWritableFile(MemoryFiles& files, std::string name)
      : files_(files), name_(std::move(name)) {}

  FileStatus append(std::string_view bytes) override {
    // Checked before take_step(), so a call on a closed file is not recorded and uses up no
    // planned failure.
    if (closed_) return FileStatus::failure("write " + name_, EBADF);
    FileStatus status = files_.take_step(FileStep::write, name_);
    if (!status.ok()) return status;
    // Bytes written to a file deleted or renamed meanwhile are not seen under this name.
    auto it = files_.folder.find(name_);
    if (it != files_.folder.end()) {
      it->second.append(bytes);
      files_.unsynced_.insert(name_);
    }
    return status;
  }

  FileStatus sync() override {
    if (closed_) return FileStatus::failure("fsync " + name_, EBADF);
    FileStatus status = files_.take_step(FileStep::sync, name_);
    if (status.ok()) files_.unsynced_.erase(name_);
    return status;
  }

  FileStatus close() override {
    if (closed_) return FileStatus::failure("close " + name_, EBADF);
    // Set before the step, so the file counts as closed even when the close fails, and a second
    // close gives EBADF.
    closed_ = true;
    return files_.take_step(FileStep::close, name_);
  }

 private:
  MemoryFiles& files_;
  std::string name_;
  bool closed_ = false;
};

class MemoryLock : public FileLock {
 public:
  MemoryLock(MemoryFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
  // Uses note_step() and not take_step(): a destructor has no status to return, so an unlock is
  // recorded but cannot fail.
  ~MemoryLock() override {
    files_.locked_ = false;
    files_.note_step("unlock " + name_);
  }

 private:
  MemoryFiles& files_;
  std::string name_;
};

class MemoryQueuedLock : public QueuedLock {
 public:
  MemoryQueuedLock(MemoryFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
  ~MemoryQueuedLock() override {
    // Without the lock there is nothing to let go: clearing locked_ here would free a lock that
    // another object holds.
    if (!held_) return;
    files_.locked_ = false;
    files_.note_step("unlock " + name_);
  }

  // The time is ignored: nothing here sleeps. A lock held through this MemoryFiles is looked for
  // first (EDEADLK), then held_elsewhere (EWOULDBLOCK), and only then is other_holders called,
  // whose result becomes the error unless it is 0.
  FileStatus wait(double) override {
    FileStatus status = files_.take_step(FileStep::lock, name_);
    if (!status.ok()) return status;
    if (files_.locked_) return FileStatus::failure("lock " + name_, EDEADLK);
    int error = files_.held_elsewhere ? EWOULDBLOCK : 0;
    if (error == 0 && files_.other_holders) error = files_.other_holders();
    if (error != 0) return FileStatus::failure("lock " + name_, error);
    files_.locked_ = held_ = true;
    long process = 0;
    unsigned long long count = 0;
    // The new mark carries the count on: over a mark that reads as count 4, this holder writes its
    // own process and 5. The write replaces the whole file and goes round take_step(), so it is no
    // step of its own.
    read_lock_mark(mark(), process, count);
    files_.folder[name_] = lock_mark(files_.process, count + 1) + "\n";
    return status;
  }

  std::string mark() override {
    // A missing file is entered as empty here, and its mark is then the empty string. Without a
    // line end find() gives npos, and the whole text is the mark.
    const std::string& text = files_.folder[name_];
    return text.substr(0, text.find('\n'));
  }

 private:
  MemoryFiles& files_;
  std::string name_;
  bool held_ = false;
};

// Each entry fails one step and is then gone, so failing two syncs takes two calls. An empty name
// matches any file.
void MemoryFiles::fail_next(FileStep step, int error_number, std::string name) {
  failures_.push_back(Failure{step, error_number, std::move(name)});
}

std::vector<std::string> MemoryFiles::names() const {
  std::vector<std::string> result;
  for (const auto& [name, contents] : folder) result.push_back(name);
  return result;
}

void MemoryFiles::note_step(const std::string& step) {
  steps.push_back(step);
  // The last index in `steps` is this step's number. A failure planned for it is spent with no
  // effect, as nothing here can fail.
  if (steps.size() - 1 == fail_at_) fail_at_ = static_cast<size_t>(-1);
}

FileStatus MemoryFiles::take_step(FileStep step, const std::string& name,
                                  const std::string& detail) {
  std::string doing = std::string(file_step_word(step)) + " " + name;
  steps.push_back(detail.empty() ? doing : doing + " " + detail);
  // The failure planned by number goes before those from fail_next(); one of those that also fits
  // stays queued for a later step.
  if (steps.size() - 1 == fail_at_) {
    fail_at_ = static_cast<size_t>(-1);
    return FileStatus::failure(doing, fail_at_error_);
  }
  auto it = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) {
    return f.step == step && (f.name.empty() || f.name == name);
  });
  if (it == failures_.end()) return {};
  int error_number = it->error_number;
  failures_.erase(it);
  return FileStatus::failure(doing, error_number);
}

FileStatus MemoryFiles::read(const std::string& name, std::string& contents, size_t most) {
  contents.clear();
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  auto it = folder.find(name);
  if (it == folder.end()) return FileStatus::failure("open " + name, ENOENT);
  status = take_step(FileStep::read, name);
  if (status.ok()) contents = it->second.substr(0, most);
  most_read = std::max(most_read, contents.size());
  return status;
}

FileStatus MemoryFiles::probe(const std::string& name, std::int64_t& length) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  // operator[] enters a missing name as an empty file, so its length comes back as 0 rather than
  // the call failing with ENOENT.
  length = static_cast<std::int64_t>(folder[name].size());
  return status;
}

FileStatus MemoryFiles::create(const std::string& name, const std::string&,
                               std::unique_ptr<WritableFile>& file) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  // A read-only folder stops only new names: a file already there can still be emptied and
  // rewritten, unless it is itself in read_only.
  if (read_only.count(name) || (folder_read_only() && !exists(name)))
    return FileStatus::failure("open " + name, EACCES);
  folder[name].clear();
  unsynced_.insert(name);
  file = std::make_unique<MemoryWritableFile>(*this, name);
  return status;
}

FileStatus MemoryFiles::rename(const std::string& from, const std::string& to) {
  FileStatus status = take_step(FileStep::rename, from, to);
  if (!status.ok()) return status;
  if (folder_read_only()) return FileStatus::failure("rename " + from, EACCES);
  auto it = folder.find(from);
  if (it == folder.end()) return FileStatus::failure("rename " + from, ENOENT);
  std::string contents = std::move(it->second);
  folder.erase(it);
  folder[to] = std::move(contents);
  // The mark of being unsynced follows the contents: the replaced file's mark goes, and that of
  // `from` moves to `to`. An unsynced a.tmp renamed over a synced a leaves a unsynced.
  unsynced_.erase(to);
  if (unsynced_.erase(from)) unsynced_.insert(to);
  return status;
}

FileStatus MemoryFiles::rename_unsynced(const std::string& from, const std::string& to) {
  FileStatus status = rename(from, to);
  if (status.ok()) renames_unsynced_ = true;
  return status;
}

FileStatus MemoryFiles::sync_folder(const std::string& where) {
  FileStatus status = take_step(FileStep::sync, where);
  if (status.ok()) renames_unsynced_ = false;
  return status;
}

FileStatus MemoryFiles::remove(const std::string& name) {
  FileStatus status = take_step(FileStep::remove, name);
  if (!status.ok()) return status;
  if (folder_read_only() && exists(name)) return FileStatus::failure("delete " + name, EACCES);
  if (folder.erase(name) == 0) return FileStatus::failure("delete " + name, ENOENT);
  unsynced_.erase(name);
  return status;
}

FileStatus MemoryFiles::append(const std::string& name, std::string_view bytes) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  std::string& contents = folder[name];
  for (FileStep step : {FileStep::write, FileStep::sync, FileStep::close}) {
    status = take_step(step, name);
    if (!status.ok()) return status;
    // The bytes go in once the write step has passed, so a failed sync or close returns an error
    // with them already in the file.
    if (step == FileStep::write) contents.append(bytes);
  }
  return status;
}

FileStatus MemoryFiles::lock(const std::string& name, std::unique_ptr<FileLock>& lock) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  // Enters the lock file if it is missing, before the lock step, so a lock that then fails still
  // leaves an empty file.
  folder[name];
  status = take_step(FileStep::lock, name);
  if (!status.ok()) return status;
  // A second lock taken while the first is held would wait for ever on a real disk.
  if (locked_) return FileStatus::failure("lock " + name, EDEADLK);
  locked_ = true;
  lock = std::make_unique<MemoryLock>(*this, name);
  return status;
}

FileStatus MemoryFiles::try_lock(const std::string& name, std::unique_ptr<FileLock>& lock, double) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  if (!exists(name) && folder_read_only()) return FileStatus::failure("open " + name, EACCES);
  folder[name];
  status = take_step(FileStep::lock, name);
  if (!status.ok()) return status;
  // EDEADLK means the lock is held through this same MemoryFiles, under whatever name; EWOULDBLOCK
  // below stands for a holder outside it.
  if (locked_) return FileStatus::failure("lock " + name, EDEADLK);
  if (held_elsewhere) return FileStatus::failure("lock " + name, EWOULDBLOCK);
  locked_ = true;
  lock = std::make_unique<MemoryLock>(*this, name);
  return status;
}

FileStatus MemoryFiles::open_queued_lock(const std::string& name,
                                         std::unique_ptr<QueuedLock>& lock) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  if (!exists(name) && folder_read_only()) return FileStatus::failure("open " + name, EACCES);
  folder[name];
  // Nothing is locked yet: the lock step and the tests of who holds it are in wait().
  lock = std::make_unique<MemoryQueuedLock>(*this, name);
  return status;
}

FileStatus MemoryFiles::check_writable(const std::string& name) {
  FileStatus status = take_step(FileStep::access, name);
  if (!status.ok()) return status;
  if (read_only.count(name) && (name == "." || exists(name)))
    return FileStatus::failure("write " + name, EACCES);
  return status;
}

FileStatus MemoryFiles::list(const std::string& where, std::vector<std::string>& names) {
  names.clear();
  FileStatus status = take_step(FileStep::open, where);
  if (!status.ok()) return status;
  const std::string prefix = where == "." ? "" : where + "/";
  bool found = where == "." || folders.count(where) != 0;
  for (const auto& [name, contents] : folder) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // A file deeper down shows that the folder exists without being listed: for where "a", the
    // file a/b gives b, while a/c/d gives no name but still sets found.
    found = true;
    std::string rest = name.substr(prefix.size());
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  }
  for (const std::string& f : folders) {
    if (f.compare(0, prefix.size(), prefix) != 0 || f.size() == prefix.size()) continue;
    std::string rest = f.substr(prefix.size());
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  }
  if (!found) return FileStatus::failure("open " + where, ENOENT);
  return status;
}

FileStatus MemoryFiles::make_folder(const std::string& name) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  if (exists(name)) return FileStatus::failure("create " + name, EEXIST);
  folders.insert(name);
  return status;
}

FileStatus MemoryFiles::create_new(const std::string& name, std::string_view bytes) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  if (exists(name)) return FileStatus::failure("create " + name, EEXIST);
  // The file is entered only after this step, so a failed write leaves no file and the name can be
  // tried again.
  status = take_step(FileStep::write, name);
  if (!status.ok()) return status;
  folder[name] = std::string(bytes);
  return status;
}

FileStatus MemoryFiles::append_unsynced(const std::string& name, std::string_view bytes) {
  FileStatus status = take_step(FileStep::open, name);
  if (!status.ok()) return status;
  status = take_step(FileStep::write, name);
  if (!status.ok()) return status;
  folder[name].append(bytes);
  // Marked before the close step, so bytes whose close fails still count as unsynced.
  unsynced_.insert(name);
  return take_step(FileStep::close, name);
}

FileStatus MemoryFiles::sync_all(const std::string& name) {
  FileStatus status = take_step(FileStep::sync, name);
  // Every name is cleared, not just the one given, which serves only for the record and for
  // matching planned failures.
  if (status.ok()) unsynced_.clear();
  return status;
}

}  // namespace dvs
