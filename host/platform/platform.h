// The machine the door runs on: keyboard, caller's line, clock, speaker, disk and the local
// screen. Game and host code reach them only through platform(); tests install fakes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/platform/files.h"
#include "host/platform/screen.h"

namespace dvs {

// A key from the local keyboard: a byte 0-255, or one of the special keys below.
// Special keys stand for the PC's two-character key codes, which every read ignores.
struct Key {
  int code = 0;
  bool special() const { return code > 255; }
  bool operator==(const Key&) const = default;
};
namespace keys {
constexpr int f4 = 0x100 + 4;
constexpr int f5 = 0x100 + 5;
constexpr int f10 = 0x100 + 10;
constexpr int other_special = 0x1ff;  // arrows, Home, other function keys and the like
}  // namespace keys

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key if one is available now; never blocks.
  virtual std::optional<Key> read_key() = 0;
  // A descriptor that becomes readable when a key may be waiting, or -1.
  virtual int poll_fd() const { return -1; }
  // No key will ever come again (keys from a pipe or file that has reached its end), and none
  // is left to take.
  virtual bool ended() const { return false; }
};

// Thrown by Line::send when the caller has not taken what was sent within the line's bound
// (or a signal came while waiting for him). The bytes stay queued; send("") tries again.
struct LineTimeout {};

// The caller's connection: a serial port or a socket.
class Line {
 public:
  virtual ~Line() = default;
  // May throw LineTimeout.
  virtual void send(std::string_view bytes) = 0;
  virtual bool byte_waiting() = 0;
  virtual int read_byte() = 0;  // only called when byte_waiting()
  virtual bool carrier() = 0;
  virtual int poll_fd() const { return -1; }
  // How soon, at the latest, a wait must look at the line again though its descriptor shows
  // nothing: for a carrier detect that no descriptor reports, or for bytes held back to see what
  // follows them. -1 when nothing but the descriptor (or nothing at all) calls for a look.
  virtual int wake_within_ms() { return -1; }
  // The caller has hung up as far as the host can tell (the board's pseudo-terminal sent a
  // hang-up): from now on carrier() is false.
  virtual void hang_up() = 0;
};

// How to reach the caller: a serial device the board left at its speed, or an already
// connected descriptor pair (a socket, or this process's stdin and stdout).
struct LineRequest {
  enum class Kind { serial, stream };
  Kind kind = Kind::stream;
  std::string device;           // serial: the device's path
  char parity = 'N';            // serial: 'N', 'E' or 'O'
  int data_bits = 8;            // serial: 7 or 8
  int in_fd = -1, out_fd = -1;  // stream
  bool telnet = false;          // stream: a telnet session the board has negotiated already
  bool rlogin = false;          // stream: an RLogin connection (its window-size messages)
  bool utf8 = false;            // send UTF-8 in place of code page 437
};

// The speed the board left on a serial device, in bits per second (0 when it is none a serial
// line runs at), or why it could not be read.
struct LineSpeed {
  long speed = 0;
  std::string error;
};

// The line that was opened, with the speed the board left on a serial device (0 when it is
// not known or not a serial device), or why it could not be opened.
struct OpenedLine {
  Line* line = nullptr;
  long speed = 0;
  std::string error;
};

struct Date {
  int year = 1993, month = 8, day = 6;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in seconds since midnight, with fractions.
  virtual double seconds() = 0;
  virtual Date today() = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Plays a tune written in the music language; returns when it has been played.
  virtual void play(std::string_view tune) = 0;
  virtual void beep() = 0;
};

// What the program is waiting for: only time to pass, or a person's answer to a question.
// Real hosts treat both alike; the fakes let a scripted person answer only the latter.
enum class Waiting { time, answer };

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Keyboard& keyboard() = 0;
  virtual Line* line() = 0;  // nullptr when no caller is connected
  // Reads the speed the board left on a serial device before the door opens it for its own
  // use (the device is kept open, unchanged, until the line is opened, so that the board's
  // modem is not hung up in between).
  virtual LineSpeed serial_speed(const std::string& device) = 0;
  // Opens the caller's line; from then on line() returns it and waits watch it too.
  virtual OpenedLine open_line(const LineRequest& request) = 0;
  virtual Clock& clock() = 0;
  virtual Speaker& speaker() = 0;
  // The disk: the real one unless a platform hands out another.
  virtual Files& files();
  // Blocks until a key or a byte from the line may be waiting, or until the clock reaches
  // `until` (seconds since midnight). Returning early is always allowed.
  virtual void wait(double until, Waiting what) = 0;
  // Called before the program ends, in every way it can end.
  virtual void shutdown() {}
  // A line the door shows the sysop on the local screen only. Where no terminal shows that
  // screen (a node with no local console), it goes to stderr as well, unless stderr is the
  // caller's own connection. True when a local terminal showed it.
  virtual bool note(std::string_view line) = 0;
  // Whether stderr is the caller's own connection, so that nothing meant for the sysop may go
  // there.
  virtual bool stderr_is_callers() const { return false; }
  // Whether a terminal here shows the sysop the local screen.
  virtual bool local_terminal() const { return false; }
  // Whether anyone may be looking at the local screen now: a terminal here, or a sysop watching
  // through `dvs --watch`. Only then is the status row's clock kept up to the second and a lost
  // carrier's line left up for a moment.
  virtual bool screen_shown() const { return local_terminal(); }
  // Whether a sysop may be at the local keys now: the terminal the door runs on, or a watcher
  // attached to its watch socket.
  virtual bool sysop_attached() const { return true; }
  // Why the door could not be offered to watchers, or empty.
  virtual std::string watch_trouble() const { return ""; }

  Screen screen;

 private:
  std::unique_ptr<Files> real_files_;
};

Platform& platform();
// Installs the platform for the rest of the run (or until replaced); returns the old one.
std::unique_ptr<Platform> set_platform(std::unique_ptr<Platform> p);

}  // namespace dvs
