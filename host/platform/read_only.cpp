// The machine that only looks, on any system: what its disk and line do, and what each system
// does for it (read_only_system, in host/platform/posix/ and windows/).
#include "host/platform/read_only.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "host/control.h"

namespace dvs {

namespace {

// The part of a name before its last separator: "data/x.dat" gives "data", a bare "x.dat" gives
// ".", and "/x.dat" gives "/" rather than an empty name. The backslash counts as a separator only
// where it is the system's own.
std::string folder_of(const std::string& name) {
  size_t slash = name.find_last_of(std::filesystem::path::preferred_separator == '/' ? "/" : "/\\");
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
    // The status is taken before closed_ is set, so the first close succeeds, while a second one,
    // or a write or sync after it, fails with EBADF as on a real descriptor.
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

// Reads and listings come from the real disk, while changes are only judged: each asks whether the
// disk would allow it and reports that answer without carrying it out. Names that create has
// accepted are kept in made_, so that a later rename or remove of them gets a consistent answer.
class ReadOnlyFiles : public Files {
 public:
  FileStatus read(const std::string& name, std::string& contents,
                  size_t most = std::string::npos) override {
    return disk_->read(name, contents, most);
  }

  // As the disk's probe, without making a missing file.
  FileStatus probe(const std::string& name, std::int64_t& length) override {
    length = 0;
    std::error_code error;
    // symlink_status does not follow a link, so a symbolic link is never taken for a regular file
    // here, whatever it leads to; it goes to the disk's own probe below.
    const std::filesystem::file_status st = std::filesystem::symlink_status(name, error);
    // A missing file is a success with length 0. Any other failure to look, such as a folder that
    // may not be searched, is reported as a failed open.
    if (!std::filesystem::exists(st))
      return error && error != std::errc::no_such_file_or_directory
                 ? FileStatus::failure("open " + name, error.value())
                 : FileStatus{};
    if (!std::filesystem::is_regular_file(st))
      return disk_->probe(name, length);  // refused, with its reason
    length = static_cast<std::int64_t>(std::filesystem::file_size(name, error));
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
    // The name moves only when the target may be written, since the erase is not reached
    // otherwise. After create("a.tmp") and a rename to "a.dat", made_ holds "a.dat" alone, and
    // removing that succeeds without a look at the disk.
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
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(name, error)))
      return FileStatus::failure("delete " + name, ENOENT);
    // Deleting changes the folder, not the file, so it is the folder that has to be writable.
    return disk_->check_writable(folder_of(name));
  }

  FileStatus append(const std::string& name, std::string_view) override { return may_write(name); }

  FileStatus lock(const std::string& name, std::unique_ptr<FileLock>& lock) override {
    return read_only_system::shared_lock(name, lock, -1);
  }

  FileStatus try_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                      double patience) override {
    return read_only_system::shared_lock(name, lock, patience);
  }

  FileStatus open_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock) override {
    return read_only_system::shared_queued_lock(name, lock);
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
    // The folder is asked first and its refusal is the one reported; for "data/x.dat" that means
    // "data", then the file itself. Both must agree, even when the file is already there.
    FileStatus status = disk_->check_writable(folder_of(name));
    return status.ok() ? disk_->check_writable(name) : status;
  }

  // Only read, list, check_writable and, for what is not a regular file, probe are passed on to
  // it. Forwarding a call that creates, appends or renames would change the real disk.
  std::unique_ptr<Files> disk_ = make_disk_files();
  // The files a create has made as far as the door can tell; reading them finds nothing.
  std::set<std::string> made_;
};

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
  // The carrier is fixed when the line is made and is not looked up again; only hang_up changes
  // it, and then for good.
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

// Besides returning the speed, this replaces found_. The description is filled in even when there
// is an error, and a speed of 0 reads as "no speed" in it.
LineSpeed ReadOnlyPlatform::serial_speed(const std::string& device) {
  read_only_system::SerialState state = read_only_system::serial_state(device);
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
  // Starts afresh, because an error left from an earlier serial_speed or open_line would otherwise
  // make the check further down refuse this line.
  found_ = LineFound{};
  found_.asked = true;
  found_.request = request;
  OpenedLine opened;
  if (request.kind == LineRequest::Kind::serial) {
    read_only_system::SerialState state = read_only_system::serial_state(request.device);
    if (!state.error.empty()) {
      found_.error = opened.error = state.error;
      return opened;
    }
    opened.speed = found_.speed = state.speed;
    // A device without modem lines has no carrier signal to read, so it counts as connected; with
    // them, the signal decides.
    found_.carrier = !state.modem_lines || state.carrier;
    // At 9600 bps with parity N and 8 data bits on COM1 this reads "serial device COM1 at 9600
    // bps, N,8,1", and the carrier follows if it can be read.
    found_.description = "serial device " + request.device + " at " +
                         (state.speed ? std::to_string(state.speed) + " bps" : "no speed") + ", " +
                         request.parity + "," + std::to_string(request.data_bits) + ",1";
    if (state.modem_lines) found_.description += state.carrier ? ", carrier" : ", no carrier";
  } else {
    // Its result comes back in found_, including an error, which the check below turns into a
    // refusal.
    read_only_system::stream_state(request, found_);
  }
  if (!found_.error.empty()) {
    opened.error = found_.error;
    return opened;
  }
  // The platform owns the line and the caller gets a bare pointer, which is good only until the
  // next successful open_line replaces the line or the platform goes.
  line_ = std::make_unique<QuietLine>(found_.carrier);
  opened.line = line_.get();
  return opened;
}

// Waiting for an answer ends the program, because the keyboard and the line here never deliver one
// and the wait could not be met. Other waits may return before `until`, so a caller that needs the
// full time has to call again.
void ReadOnlyPlatform::wait(double until, Waiting what) {
  if (what == Waiting::answer)
    throw ProgramEnd{exit_status::stopped,
                     "start-up waited for an answer, which no one gives here"};
  double left = until - clock_.seconds();
  // The clock starts again at midnight. With `until` at 5 and the clock at 86395, left is -86390
  // and becomes 10. A time less than half a day behind is simply past, and returns at once.
  if (left < -43200) left += 86400;  // across midnight
  if (left <= 0) return;
  // Sleeps one second at most per call: 10 seconds left gives 1001 ms, 0.25 gives 251 ms. The
  // extra millisecond makes up for the fraction the cast drops, so a short wait does not end just
  // before its time.
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<int>(std::min(left, 1.0) * 1000) + 1));
}

}  // namespace dvs
