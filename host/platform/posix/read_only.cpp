#include "host/platform/read_only.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "host/control.h"
#include "host/platform/posix/serial_line.h"
#include "host/platform/posix/stream_line.h"

namespace dvs {

namespace {

std::string folder_of(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Takes every byte and keeps none.
class DiscardedFile : public WritableFile {
 public:
  explicit DiscardedFile(std::string name) : name_(std::move(name)) {}
  FileStatus append(std::string_view) override { return open_or("write"); }
  FileStatus sync() override { return open_or("fsync"); }
  FileStatus close() override {
    FileStatus status = open_or("close");
    closed_ = true;
    return status;
  }

 private:
  FileStatus open_or(const char* doing) const {
    return closed_ ? FileStatus::failure(std::string(doing) + " " + name_, EBADF) : FileStatus{};
  }
  std::string name_;
  bool closed_ = false;
};

class SharedLock : public FileLock {
 public:
  explicit SharedLock(int fd) : fd_(fd) {}
  ~SharedLock() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

// A shared lock of the lock file, waited for as the door waits for its exclusive one; it leaves
// no mark. Without a lock file (`fd` -1) there is nothing to wait for.
class SharedQueuedLock : public QueuedLock {
 public:
  SharedQueuedLock(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~SharedQueuedLock() override {
    if (fd_ >= 0) ::close(fd_);
  }

  FileStatus wait(double slice) override {
    if (fd_ < 0) return {};
    if (int error = flock_within(fd_, LOCK_SH, std::max(slice, 0.0)); error != 0)
      return FileStatus::failure("lock " + name_, error);
    return {};
  }

  std::string mark() override {
    if (fd_ < 0) return "";
    char buf[64];
    ssize_t n = ::pread(fd_, buf, sizeof buf, 0);
    if (n <= 0) return "";
    std::string text(buf, static_cast<size_t>(n));
    return text.substr(0, text.find('\n'));
  }

 private:
  int fd_;
  std::string name_;
};

class ReadOnlyFiles : public Files {
 public:
  FileStatus read(const std::string& name, std::string& contents,
                  size_t most = std::string::npos) override {
    return disk_->read(name, contents, most);
  }

  // As the disk's probe, without making a missing file.
  FileStatus probe(const std::string& name, std::int64_t& length) override {
    struct stat st;
    length = 0;
    if (::lstat(name.c_str(), &st) != 0)
      return errno == ENOENT ? FileStatus{} : FileStatus::failure("open " + name, errno);
    if (!S_ISREG(st.st_mode)) return disk_->probe(name, length);  // refused, with its reason
    length = static_cast<std::int64_t>(st.st_size);
    return {};
  }

  FileStatus create(const std::string& name, const std::string&,
                    std::unique_ptr<WritableFile>& file) override {
    FileStatus status = may_write(name);
    if (status.ok()) {
      file = std::make_unique<DiscardedFile>(name);
      made_.insert(name);
    }
    return status;
  }

  FileStatus rename(const std::string& from, const std::string& to) override {
    FileStatus status = may_write(to);
    if (status.ok() && made_.erase(from)) made_.insert(to);
    return status;
  }
  FileStatus rename_unsynced(const std::string& from, const std::string& to) override {
    return rename(from, to);
  }
  FileStatus sync_folder(const std::string&) override { return {}; }

  // A file made here (and so not on the disk) is gone again; one on the disk stays.
  FileStatus remove(const std::string& name) override {
    if (made_.erase(name)) return {};
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return FileStatus::failure("delete " + name, errno);
    return disk_->check_writable(folder_of(name));
  }

  FileStatus append(const std::string& name, std::string_view) override { return may_write(name); }

  FileStatus lock(const std::string& name, std::unique_ptr<FileLock>& lock) override {
    return shared_lock(name, lock, -1);
  }

  FileStatus try_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                      double patience) override {
    return shared_lock(name, lock, patience);
  }

  FileStatus open_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock) override {
    int fd = -1;
    FileStatus status = open_lock_file(name, fd);
    if (status.ok()) lock = std::make_unique<SharedQueuedLock>(fd, name);
    return status;
  }

  FileStatus check_writable(const std::string& name) override {
    return disk_->check_writable(name);
  }

  FileStatus list(const std::string& folder, std::vector<std::string>& names) override {
    return disk_->list(folder, names);
  }
  FileStatus make_folder(const std::string& name) override { return may_write(name); }
  FileStatus create_new(const std::string& name, std::string_view) override {
    return may_write(name);
  }
  FileStatus append_unsynced(const std::string& name, std::string_view) override {
    return may_write(name);
  }
  FileStatus sync_all(const std::string&) override { return {}; }

 private:
  // Whether the file could be written in place or made anew beside the others.
  FileStatus may_write(const std::string& name) {
    FileStatus status = disk_->check_writable(folder_of(name));
    return status.ok() ? disk_->check_writable(name) : status;
  }

  // The lock file opened for reading, as the door would find it: -1 when there is none yet
  // (nothing is made); a link or anything but a regular file is refused with its reason.
  static FileStatus open_lock_file(const std::string& name, int& fd) {
    fd = -1;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0)
      return errno == ENOENT ? FileStatus{} : FileStatus::failure("open " + name, errno);
    if (!S_ISREG(st.st_mode)) {
      std::unique_ptr<FileLock> refused;
      return make_posix_files()->try_lock(name, refused, 0);
    }
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    return fd < 0 ? FileStatus::failure("open " + name, errno) : FileStatus{};
  }

  // A shared lock of the lock file, waiting at most `patience` seconds (for ever when below
  // 0) while a door holds it to write; no lock at all when there is no lock file yet.
  static FileStatus shared_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                                double patience) {
    int fd = -1;
    if (FileStatus opened = open_lock_file(name, fd); !opened.ok()) return opened;
    if (int error = fd < 0 ? 0 : flock_within(fd, LOCK_SH, patience); error != 0) {
      ::close(fd);
      return FileStatus::failure("lock " + name, error);
    }
    lock = std::make_unique<SharedLock>(fd);
    return {};
  }

  std::unique_ptr<Files> disk_ = make_posix_files();
  // The files a create has made as far as the door can tell; reading them finds nothing.
  std::set<std::string> made_;
};

bool descriptor_open(int fd) {
  return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0;
}

// Whether the far end of a connected descriptor has gone, without reading what it sent.
bool hung_up(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

}  // namespace

class ReadOnlyPlatform::NoKeys : public Keyboard {
 public:
  std::optional<Key> read_key() override { return std::nullopt; }
};

class ReadOnlyPlatform::SilentSpeaker : public Speaker {
 public:
  void play(std::string_view) override {}
  void beep() override {}
};

// Sends nothing and reads nothing; the carrier is what was found.
class ReadOnlyPlatform::QuietLine : public Line {
 public:
  explicit QuietLine(bool carrier) : carrier_(carrier) {}
  void send(std::string_view) override {}
  bool byte_waiting() override { return false; }
  int read_byte() override { return -1; }
  bool carrier() override { return carrier_; }
  void hang_up() override { carrier_ = false; }

 private:
  bool carrier_;
};

std::unique_ptr<Files> make_read_only_files() {
  return std::make_unique<ReadOnlyFiles>();
}

ReadOnlyPlatform::ReadOnlyPlatform()
    : files_(make_read_only_files()),
      keys_(std::make_unique<NoKeys>()),
      speaker_(std::make_unique<SilentSpeaker>()) {}

ReadOnlyPlatform::~ReadOnlyPlatform() = default;

Keyboard& ReadOnlyPlatform::keyboard() {
  return *keys_;
}

Speaker& ReadOnlyPlatform::speaker() {
  return *speaker_;
}

LineSpeed ReadOnlyPlatform::serial_speed(const std::string& device) {
  SerialDeviceState state = inspect_serial_device(device);
  // What is found is what the line will be, unless opening it finds more.
  found_ = LineFound{};
  found_.asked = true;
  found_.request.kind = LineRequest::Kind::serial;
  found_.request.device = device;
  found_.error = state.error;
  found_.speed = state.speed;
  found_.description = "serial device " + device + " at " +
                       (state.speed ? std::to_string(state.speed) + " bps" : "no speed");
  return LineSpeed{state.speed, state.error};
}

OpenedLine ReadOnlyPlatform::open_line(const LineRequest& request) {
  found_ = LineFound{};
  found_.asked = true;
  found_.request = request;
  OpenedLine opened;
  if (request.kind == LineRequest::Kind::serial) {
    SerialDeviceState state = inspect_serial_device(request.device);
    if (!state.error.empty()) {
      found_.error = opened.error = state.error;
      return opened;
    }
    opened.speed = found_.speed = state.speed;
    found_.carrier = !state.modem_lines || state.carrier;
    found_.description = "serial device " + request.device + " at " +
                         (state.speed ? std::to_string(state.speed) + " bps" : "no speed") + ", " +
                         request.parity + "," + std::to_string(request.data_bits) + ",1";
    if (state.modem_lines) found_.description += state.carrier ? ", carrier" : ", no carrier";
  } else if (request.telnet) {
    found_.error = telnet_socket_problem(request.in_fd);
    if (found_.error.empty()) {
      found_.carrier = !hung_up(request.in_fd);
      found_.description = "telnet socket " + std::to_string(request.in_fd) + ", an open socket" +
                           (found_.carrier ? "" : " whose caller has hung up");
    }
  } else {
    if (!descriptor_open(request.in_fd) || !descriptor_open(request.out_fd)) {
      found_.error = "standard input or output is not open";
    } else {
      bool terminal = ::isatty(request.in_fd) && ::isatty(request.out_fd);
      found_.description =
          std::string("standard input and output, ") + (terminal ? "a terminal" : "not a terminal");
    }
  }
  if (!found_.error.empty()) {
    opened.error = found_.error;
    return opened;
  }
  line_ = std::make_unique<QuietLine>(found_.carrier);
  opened.line = line_.get();
  return opened;
}

void ReadOnlyPlatform::wait(double until, Waiting what) {
  if (what == Waiting::answer)
    throw ProgramEnd{exit_status::stopped,
                     "start-up waited for an answer, which no one gives here"};
  double left = until - clock_.seconds();
  if (left < -43200) left += 86400;  // across midnight
  if (left <= 0) return;
  int ms = static_cast<int>(std::min(left, 1.0) * 1000) + 1;
  ::poll(nullptr, 0, ms);
}

}  // namespace dvs
