// What the machine that only looks asks of a POSIX system: shared flocks of the records' lock
// file, and the caller's line looked at without a byte read or sent.
#include "host/platform/read_only.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/platform/posix/flock.h"
#include "host/platform/posix/serial_line.h"
#include "host/platform/system.h"

namespace dvs {

namespace {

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

// The lock file opened for reading, as the door would find it: -1 when there is none yet
// (nothing is made); a link or anything but a regular file is refused with its reason.
FileStatus open_lock_file(const std::string& name, int& fd) {
  fd = -1;
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0)
    return errno == ENOENT ? FileStatus{} : FileStatus::failure("open " + name, errno);
  if (!S_ISREG(st.st_mode)) {
    std::unique_ptr<FileLock> refused;
    return make_disk_files()->try_lock(name, refused, 0);
  }
  fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  return fd < 0 ? FileStatus::failure("open " + name, errno) : FileStatus{};
}

bool descriptor_open(int fd) {
  return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0;
}

// Whether the far end of a connected descriptor has gone, without reading what it sent.
bool hung_up(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

}  // namespace

namespace read_only_system {

FileStatus shared_lock(const std::string& name, std::unique_ptr<FileLock>& lock, double patience) {
  int fd = -1;
  if (FileStatus opened = open_lock_file(name, fd); !opened.ok()) return opened;
  if (int error = fd < 0 ? 0 : flock_within(fd, LOCK_SH, patience); error != 0) {
    ::close(fd);
    return FileStatus::failure("lock " + name, error);
  }
  lock = std::make_unique<SharedLock>(fd);
  return {};
}

FileStatus shared_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock) {
  int fd = -1;
  FileStatus status = open_lock_file(name, fd);
  if (status.ok()) lock = std::make_unique<SharedQueuedLock>(fd, name);
  return status;
}

SerialState serial_state(const std::string& device) {
  SerialDeviceState state = inspect_serial_device(device);
  return SerialState{state.error, state.speed, state.modem_lines, state.carrier};
}

void stream_state(const LineRequest& request, LineFound& found) {
  if (request.telnet) {
    found.error = telnet_socket_problem(request.in_fd);
    if (found.error.empty()) {
      found.carrier = !hung_up(request.in_fd);
      found.description = "telnet socket " + std::to_string(request.in_fd) + ", an open socket" +
                          (found.carrier ? "" : " whose caller has hung up");
    }
  } else {
    if (!descriptor_open(request.in_fd) || !descriptor_open(request.out_fd)) {
      found.error = "standard input or output is not open";
    } else {
      bool terminal = ::isatty(request.in_fd) && ::isatty(request.out_fd);
      found.description =
          std::string("standard input and output, ") + (terminal ? "a terminal" : "not a terminal");
    }
  }
}

}  // namespace read_only_system

}  // namespace dvs
