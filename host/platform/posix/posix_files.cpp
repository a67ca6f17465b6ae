// The real disk. Each failure is kept with the errno of the call that failed.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <mutex>

#include "host/platform/posix/flock.h"
#include "host/platform/files.h"

namespace dvs {

namespace {

FileStatus failed(std::string_view doing, const std::string& name) {
  return FileStatus::failure(std::string(doing) + " " + name, errno);
}

// The folder a file name lies in.
std::string folder_of(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// What a file that is not a regular one is, in words; empty for a regular file.
std::string kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

FileStatus not_regular(std::string_view doing, const std::string& name, mode_t mode) {
  return FileStatus::failure(std::string(doing) + " " + name, S_ISLNK(mode) ? ELOOP : EINVAL,
                             "not a regular file (" + kind_of(mode) + ")");
}

// Opens a file of the folder: not through a symbolic link, not waiting on a named pipe or a
// device (O_NONBLOCK, cleared again once it is known to be a regular file), and only a regular
// file. -1 with `status` set when it cannot be had.
int open_regular(const std::string& name, int flags, FileStatus& status) {
  int fd = ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd < 0) {
    int error = errno;
    // A link (ELOOP) or a pipe without a reader (ENXIO) is named for what it is.
    if ((error == ELOOP || error == ENXIO || error == EISDIR) && ::lstat(name.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      status = not_regular("open", name, st.st_mode);
    } else {
      errno = error;
      status = failed("open", name);
    }
    return -1;
  }
  if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
    status = ::fstat(fd, &st) < 0 ? failed("stat", name) : not_regular("open", name, st.st_mode);
    ::close(fd);
    return -1;
  }
  int file_flags = ::fcntl(fd, F_GETFL);
  if (file_flags < 0 || ::fcntl(fd, F_SETFL, file_flags & ~O_NONBLOCK) < 0) {
    status = failed("open", name);
    ::close(fd);
    return -1;
  }
  return fd;
}

class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  FileStatus append(std::string_view bytes) override {
    if (fd_ < 0) return FileStatus::failure("write " + name_, EBADF);
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return failed("write", name_);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  FileStatus sync() override {
    if (fd_ < 0) return FileStatus::failure("fsync " + name_, EBADF);
    if (::fsync(fd_) < 0) return failed("fsync", name_);
    return {};
  }

  FileStatus close() override {
    if (fd_ < 0) return FileStatus::failure("close " + name_, EBADF);
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc < 0) return failed("close", name_);
    return {};
  }

 private:
  int fd_;
  std::string name_;
};

class PosixLock : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  // Closing the only descriptor lets the lock go.
  ~PosixLock() override { ::close(fd_); }

 private:
  int fd_;
};

// The mark read from the start of a lock file: its first line, at most 64 bytes.
std::string read_mark(int fd) {
  char buf[64];
  ssize_t n;
  do n = ::pread(fd, buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return "";
  std::string text(buf, static_cast<size_t>(n));
  return text.substr(0, text.find('\n'));
}

class PosixQueuedLock : public QueuedLock {
 public:
  PosixQueuedLock(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  // Closing the only descriptor lets the lock go.
  ~PosixQueuedLock() override { ::close(fd_); }

  FileStatus wait(double slice) override {
    if (int error = flock_within(fd_, LOCK_EX, std::max(slice, 0.0)); error != 0)
      return FileStatus::failure("lock " + name_, error);
    // The mark is for the nodes waiting, written over the last one in place (the same length
    // every time) and not synced: a mark that cannot be written only hides that the lock
    // changes hands, and the records written next find what is wrong with the disk.
    long process = 0;
    unsigned long long count = 0;
    read_lock_mark(read_mark(fd_), process, count);
    std::string mark = lock_mark(static_cast<long>(::getpid()), count + 1);
    mark.resize(31, ' ');
    mark += '\n';
    ssize_t written;
    do written = ::pwrite(fd_, mark.data(), mark.size(), 0);
    while (written < 0 && errno == EINTR);
    return {};
  }

  std::string mark() override { return read_mark(fd_); }

 private:
  int fd_;
  std::string name_;
};

class PosixFiles : public Files {
 public:
  FileStatus read(const std::string& name, std::string& contents,
                  size_t most = std::string::npos) override {
    contents.clear();
    FileStatus status;
    int fd = open_regular(name, O_RDONLY, status);
    if (fd < 0) return status;
    char buf[65536];
    while (contents.size() < most) {
      ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - contents.size()));
      if (n < 0) {
        if (errno == EINTR) continue;
        status = failed("read", name);
        ::close(fd);
        return status;
      }
      if (n == 0) break;
      contents.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
  }

  FileStatus probe(const std::string& name, std::int64_t& length) override {
    FileStatus status;
    int fd = open_regular(name, O_RDONLY | O_CREAT, status);
    if (fd < 0) return status;
    struct stat st;
    if (::fstat(fd, &st) < 0) {
      status = failed("stat", name);
      ::close(fd);
      return status;
    }
    ::close(fd);
    length = static_cast<std::int64_t>(st.st_size);
    return {};
  }

  FileStatus create(const std::string& name, const std::string& like,
                    std::unique_ptr<WritableFile>& file) override {
    FileStatus status;
    int fd = open_regular(name, O_WRONLY | O_CREAT | O_TRUNC, status);
    if (fd < 0) return status;
    struct stat old;
    if (::lstat(like.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      // The group first (a change of group may clear the mode's set-id bits), and only where
      // this user may give it: a folder shared through a group whose setgid bit gives new
      // files that group anyway.
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) < 0 && errno != EPERM) {
        status = failed("chown", name);
        ::close(fd);
        return status;
      }
      if (::fchmod(fd, old.st_mode & 07777) < 0) {
        status = failed("chmod", name);
        ::close(fd);
        return status;
      }
    }
    file = std::make_unique<PosixWritableFile>(fd, name);
    return {};
  }

  FileStatus rename(const std::string& from, const std::string& to) override {
    FileStatus status = rename_unsynced(from, to);
    return status.ok() ? sync_folder(folder_of(to)) : status;
  }

  FileStatus rename_unsynced(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) < 0) return failed("rename", from);
    return {};
  }

  // Makes the renames in the folder survive a crash of the machine.
  FileStatus sync_folder(const std::string& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed("open", folder);
    FileStatus status;
    // Some file systems cannot sync a folder; the renames themselves have still happened.
    if (::fsync(fd) < 0 && errno != EINVAL && errno != EROFS) status = failed("fsync", folder);
    ::close(fd);
    return status;
  }

  FileStatus remove(const std::string& name) override {
    if (::unlink(name.c_str()) < 0) return failed("delete", name);
    return {};
  }

  FileStatus append(const std::string& name, std::string_view bytes) override {
    return append_to(name, bytes, true);
  }

  FileStatus lock(const std::string& name, std::unique_ptr<FileLock>& lock) override {
    FileStatus opened;
    int fd = open_regular(name, O_RDWR | O_CREAT, opened);
    if (fd < 0) return opened;
    int error;
    while ((error = flock_within(fd, LOCK_EX, -1)) == EINTR) {
    }
    if (error != 0) {
      ::close(fd);
      return FileStatus::failure("lock " + name, error);
    }
    lock = std::make_unique<PosixLock>(fd);
    return {};
  }

  FileStatus try_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                      double patience) override {
    FileStatus opened;
    int fd = open_regular(name, O_RDWR | O_CREAT, opened);
    if (fd < 0) return opened;
    if (int error = flock_within(fd, LOCK_EX, std::max(patience, 0.0)); error != 0) {
      ::close(fd);
      return FileStatus::failure("lock " + name, error);
    }
    lock = std::make_unique<PosixLock>(fd);
    return {};
  }

  FileStatus open_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock) override {
    FileStatus opened;
    int fd = open_regular(name, O_RDWR | O_CREAT, opened);
    if (fd < 0) return opened;
    lock = std::make_unique<PosixQueuedLock>(fd, name);
    return {};
  }

  FileStatus check_writable(const std::string& name) override {
    struct stat st;
    if (::lstat(name.c_str(), &st) < 0) {
      if (errno == ENOENT) return {};
      return failed("stat", name);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return not_regular("write", name, st.st_mode);
    if ((st.st_mode & 0222) == 0) return FileStatus::failure("write " + name, EACCES);
    if (::access(name.c_str(), W_OK) < 0) return failed("write", name);
    // In a sticky folder only the file's owner, the folder's owner (and the superuser) may
    // rename over a file: the game would be lost at its end.
    struct stat folder;
    uid_t me = ::geteuid();
    if (S_ISREG(st.st_mode) && ::stat(folder_of(name).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && folder.st_uid != me)
      return FileStatus::failure("replace " + name, EPERM,
                                 "it belongs to another user in a folder only owners may "
                                 "replace files in (the sticky bit)");
    return {};
  }

  FileStatus list(const std::string& folder, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return failed("open", folder);
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
      errno = 0;
    }
    FileStatus status = errno != 0 ? failed("read", folder) : FileStatus();
    ::closedir(dir);
    return status;
  }

  FileStatus make_folder(const std::string& name) override {
    if (::mkdir(name.c_str(), 0777) == 0) return {};
    if (errno != EEXIST) return failed("create", name);
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return FileStatus::failure("create " + name, EEXIST);
  }

  FileStatus create_new(const std::string& name, std::string_view bytes) override {
    // Written whole under a name of its own beside it, then linked to its name, which must still
    // be free (a link never replaces a file, nor follows a symbolic link there): no one finds
    // the file there empty or half written. The temporary name goes at once either way.
    std::string temporary = name + ".XXXXXX.tmp";
    int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (fd < 0) return failed("create", name);
    PosixWritableFile file(fd, temporary);
    // Made for its owner only: given the mode any new file gets under the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    FileStatus status = ::fchmod(fd, 0666 & ~mask) == 0 ? FileStatus() : failed("chmod", temporary);
    if (status.ok()) status = file.append(bytes);
    FileStatus closed = file.close();
    if (status.ok()) status = closed;
    if (status.ok() && ::link(temporary.c_str(), name.c_str()) != 0)
      status = failed("create", name);
    ::unlink(temporary.c_str());
    return status;
  }

  FileStatus append_unsynced(const std::string& name, std::string_view bytes) override {
    return append_to(name, bytes, false);
  }

  FileStatus sync_all(const std::string& name) override {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed("open", name);
    FileStatus status;
    if (::syncfs(fd) < 0) status = failed("sync", name);
    ::close(fd);
    return status;
  }

 private:
  static FileStatus append_to(const std::string& name, std::string_view bytes, bool sync) {
    FileStatus opened;
    int fd = open_regular(name, O_WRONLY | O_APPEND | O_CREAT, opened);
    if (fd < 0) return opened;
    PosixWritableFile file(fd, name);
    FileStatus status = file.append(bytes);
    if (status.ok() && sync) status = file.sync();
    FileStatus closed = file.close();
    return status.ok() ? closed : status;
  }
};

// The signal that ends a slice of a wait for a lock: a real-time one of its own, so that it
// is neither one of the signals that end the door nor queued behind them. Its handler does
// nothing: it is there only so that the blocked call returns EINTR (no SA_RESTART).
int slice_signal() {
  return SIGRTMIN + 3;
}

void on_slice_signal(int) {}

// A one-shot timer on the monotonic clock that sends `slice_signal` to this thread alone (a
// signal for the process could interrupt another thread and leave this one waiting), with the
// signal let through while it runs.
class SliceTimer {
 public:
  bool start(double seconds) {
    static std::once_flag installed;
    std::call_once(installed, [] {
      struct sigaction sa {};
      sigemptyset(&sa.sa_mask);
      sa.sa_handler = on_slice_signal;
      sa.sa_flags = 0;  // no SA_RESTART: the blocked flock returns EINTR
      sigaction(slice_signal(), &sa, nullptr);
    });
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = slice_signal();
    const auto thread = static_cast<pid_t>(::syscall(SYS_gettid));
#ifdef sigev_notify_thread_id
    event.sigev_notify_thread_id = thread;
#else
    event._sigev_un._tid = thread;  // the only name an older glibc gives it
#endif
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return false;
    created_ = true;
    sigset_t let_through;
    sigemptyset(&let_through);
    sigaddset(&let_through, slice_signal());
    pthread_sigmask(SIG_UNBLOCK, &let_through, &old_mask_);
    itimerspec when{};
    double whole = std::floor(seconds);
    when.it_value.tv_sec = static_cast<time_t>(whole);
    when.it_value.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    return ::timer_settime(timer_, 0, &when, nullptr) == 0;
  }
  // Whether the time has run out.
  bool ended() {
    itimerspec left{};
    return created_ && ::timer_gettime(timer_, &left) == 0 && left.it_value.tv_sec == 0 &&
           left.it_value.tv_nsec == 0;
  }
  ~SliceTimer() {
    if (!created_) return;
    ::timer_delete(timer_);
    // A slice signal sent just before the timer went is taken here, while it is let through.
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  timer_t timer_{};
  bool created_ = false;
  sigset_t old_mask_{};
};

}  // namespace

int flock_within(int fd, int operation, double patience) {
  int error = 0;
  do error = ::flock(fd, operation | LOCK_NB) < 0 ? errno : 0;
  while (error == EINTR);
  if (error != EWOULDBLOCK || patience == 0) return error;
  if (patience < 0) return ::flock(fd, operation) < 0 ? errno : 0;
  SliceTimer timer;
  if (!timer.start(patience)) {
    // No timer to be had (a limit on them): tries every 10 ms, as long.
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec pause{0, 10000000}, now;
      if (::nanosleep(&pause, nullptr) < 0) return errno;
      if (::flock(fd, operation | LOCK_NB) == 0) return 0;
      if (errno != EWOULDBLOCK && errno != EINTR) return errno;
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (static_cast<double>(now.tv_sec - start.tv_sec) +
              static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9 >=
          patience)
        return EWOULDBLOCK;
    }
  }
  if (::flock(fd, operation) == 0) return 0;
  error = errno;
  return error == EINTR && timer.ended() ? EWOULDBLOCK : error;
}

std::unique_ptr<Files> make_disk_files() {
  return std::make_unique<PosixFiles>();
}

FileStatus check_regular(const std::string& name, std::string_view doing) {
  struct stat st;
  if (::lstat(name.c_str(), &st) < 0) return errno == ENOENT ? FileStatus() : failed("stat", name);
  return S_ISREG(st.st_mode) ? FileStatus() : not_regular(doing, name, st.st_mode);
}

}  // namespace dvs
