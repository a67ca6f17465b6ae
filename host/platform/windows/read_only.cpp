// What the machine that only looks asks of Windows: the records' lock file looked at, and the
// caller's line looked at without a byte read or sent.
#include "host/platform/read_only.h"

#include <filesystem>

#include "host/platform/system.h"
#include "host/platform/windows/lines.h"
#include "host/platform/windows/win.h"

namespace dvs {

namespace {

// The lock file as the door would find it: nothing when there is none yet; a link or anything
// but a regular file refused with its reason, by the disk itself.
FileStatus lock_file_there(const std::string& name) {
  std::error_code error;
  const std::filesystem::file_status st = std::filesystem::symlink_status(name, error);
  if (!std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return {};
  std::unique_ptr<FileLock> refused;
  return make_disk_files()->try_lock(name, refused, 0);
}

// No lock is held: every record file is replaced whole by a rename, so what is read is always
// one door's whole file, and a shared lock of Windows (LockFileEx) would keep the doors' own
// exclusive lock out for as long as the check reads.
class NoLock : public QueuedLock {
 public:
  FileStatus wait(double) override { return {}; }
  std::string mark() override { return ""; }
};

}  // namespace

namespace read_only_system {

FileStatus shared_lock(const std::string& name, std::unique_ptr<FileLock>& lock, double) {
  FileStatus there = lock_file_there(name);
  if (there.ok()) lock = std::make_unique<NoLock>();
  return there;
}

FileStatus shared_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock) {
  FileStatus there = lock_file_there(name);
  if (there.ok()) lock = std::make_unique<NoLock>();
  return there;
}

SerialState serial_state(const std::string& device) {
  SerialState state;
  LineSpeed speed = windows::serial_speed_of(device);
  state.error = speed.error;
  state.speed = speed.speed;
  if (!state.error.empty()) return state;
  // The modem's lines, read without opening the port for writing.
  HANDLE port = INVALID_HANDLE_VALUE;
  int handle = handle_of_device(device);
  bool borrowed = handle >= 0;
  if (borrowed)
    port = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
  else
    port = CreateFileW(windows::wide(device).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  DWORD status = 0;
  if (port != INVALID_HANDLE_VALUE && GetCommModemStatus(port, &status)) {
    state.modem_lines = true;
    state.carrier = (status & MS_RLSD_ON) != 0;
  }
  if (!borrowed && port != INVALID_HANDLE_VALUE) CloseHandle(port);
  return state;
}

void stream_state(const LineRequest& request, LineFound& found) {
  if (!request.telnet || request.in_fd != request.out_fd) {
    found.error =
        "a caller on standard input and output is not taken on Windows: the board hands the "
        "door a socket (DOOR32.SYS comm type 2) or a COM port";
    return;
  }
  found.error = telnet_socket_problem(request.in_fd);
  if (!found.error.empty()) return;
  found.description = "telnet socket " + std::to_string(request.in_fd) + ", an open socket";
}

}  // namespace read_only_system

}  // namespace dvs
