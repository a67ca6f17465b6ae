// A machine that looks and never touches, for the sysop's commands `dvs --check` and
// `dvs --bulletin`: the door's own start-up and record-file code runs on it without writing a
// file, opening the caller's line for writing or sending the caller a byte.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/local_clock.h"
#include "host/platform/platform.h"

namespace dvs {

// The real disk, read-only. Reads are real. A write, rename, delete or append is not done: it
// only fails as the real one would where the file or its folder may not be written, so a
// record file's rewrite goes through every step and changes nothing. A lock is a shared lock
// on the lock file when that exists (it keeps out a door that is writing) and none when it
// does not; nothing is created. A probe of a missing file finds length 0 and makes no file.
std::unique_ptr<Files> make_read_only_files();

// What opening the caller's line found. Nothing is opened for writing: a serial device is
// opened read-only to read its speed and carrier, a socket or stdin and stdout are only looked
// at.
struct LineFound {
  bool asked = false;  // start-up asked for a line at all (not for a local caller)
  LineRequest request;
  std::string error;        // why the door could not use it; empty when it could
  std::string description;  // how the caller is reached, for the sysop
  long speed = 0;           // a serial device's speed as the board left it
  bool carrier = true;      // the caller is there as far as can be told
};

// What the machine that only looks asks of its system.
namespace read_only_system {
// A shared lock of the records' lock file, as the door would find the file: none when there is
// no lock file yet (nothing is made); a link or anything but a regular file refused with its
// reason; else held while a door holds it to write, waited for at most `patience` seconds (for
// ever below 0). No mark is left.
FileStatus shared_lock(const std::string& name, std::unique_ptr<FileLock>& lock, double patience);
FileStatus shared_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock);
// A serial device as it stands, opened read-only and changed in nothing.
struct SerialState {
  std::string error;  // why it cannot be the caller's line; empty when it can
  long speed = 0;     // bits per second (0 when none of the usual ones)
  bool modem_lines = false;
  bool carrier = false;  // data carrier detect, when it has modem lines
};
SerialState serial_state(const std::string& device);
// A stream line (a telnet socket, or standard input and output) as it stands: `found`'s error,
// carrier and description.
void stream_state(const LineRequest& request, LineFound& found);
}  // namespace read_only_system

class ReadOnlyPlatform : public Platform {
 public:
  ReadOnlyPlatform();
  ~ReadOnlyPlatform() override;

  Keyboard& keyboard() override;
  Line* line() override { return line_.get(); }
  // The speed as the device stands, read as open_line reads it.
  LineSpeed serial_speed(const std::string& device) override;
  // Looks at the line the request names and hands back a line that sends nothing and never
  // reads; it fails as the door would where the line cannot be used.
  OpenedLine open_line(const LineRequest& request) override;
  Clock& clock() override { return clock_; }
  Speaker& speaker() override;
  Files& files() override { return *files_; }
  // Sleeps until `until`. Nobody answers here: a wait for an answer ends the run.
  void wait(double until, Waiting what) override;
  // The lines the door would have shown the sysop, kept in order. No terminal shows them.
  bool note(std::string_view line) override {
    notes_.emplace_back(line);
    return false;
  }

  const std::vector<std::string>& notes() const { return notes_; }
  const LineFound& line_found() const { return found_; }

 private:
  class NoKeys;
  class SilentSpeaker;
  class QuietLine;

  LocalClock clock_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Keyboard> keys_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<Line> line_;
  LineFound found_;
  std::vector<std::string> notes_;
};

}  // namespace dvs
