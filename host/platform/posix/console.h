// The real local console: the terminal the door was started on, or a screen kept in memory
// when there is none.
#pragma once

#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "host/platform/local_clock.h"
#include "host/platform/platform.h"
#include "host/platform/posix/console_keyboard.h"
#include "host/platform/posix/watch_server.h"
#include "host/platform/terminal_view.h"

namespace dvs {

struct ConsoleOptions {
  // Offer the screen and the keyboard to `dvs --watch` on a socket of this door's own.
  bool watch = false;
  // Where that socket goes; empty for watch_folder().
  std::string watch_folder;
};

// The console on two descriptors (normally stdin and stdout; -1 for none). A terminal on stdin
// is put in raw mode; a terminal on stdout mirrors the screen, as long as it has 80 columns
// and 25 rows (a smaller one is told so until it is made big enough); what rows 1-24 held last
// is left on it as plain text when the program ends. Interrupt, terminate and hang-up make the
// next wait or screen update end the program (ProgramEnd with 128 + the signal); a crash puts
// the terminal back before the program dies. Only one console exists at a time.
class ConsolePlatform : public Platform {
 public:
  ConsolePlatform(int in_fd, int out_fd, ConsoleOptions options = {});
  ~ConsolePlatform() override;
  ConsolePlatform(const ConsolePlatform&) = delete;
  ConsolePlatform& operator=(const ConsolePlatform&) = delete;

  // The console's own keys first, then the watcher's.
  Keyboard& keyboard() override { return keys_; }
  Line* line() override { return line_.get(); }
  Clock& clock() override { return clock_; }
  Speaker& speaker() override { return *speaker_; }
  // Blocks in poll() on the keyboard, the line and the watch socket until `until` (rounded up
  // to the next millisecond), or sooner when the line or the watch socket ask to be looked at
  // (wake_within_ms); never spins. Serves the watch socket on its way out.
  void wait(double until, Waiting what) override;
  // Puts the terminal back as it was found and the signals as they were; safe to call again.
  void shutdown() override;

  // Opens a serial line or a stream line (a socket, or stdin and stdout); wait() watches its
  // descriptor too. A hang-up signal from then on is the caller hanging up, not an ending.
  OpenedLine open_line(const LineRequest& request) override;
  LineSpeed serial_speed(const std::string& device) override;
  // Where no terminal shows the local screen, the line goes to stderr, unless stderr is the
  // caller's own connection (the same socket, pipe or terminal as the caller's line, or as
  // stdin or stdout when the caller is there).
  bool note(std::string_view line) override;
  bool stderr_is_callers() const override;
  bool local_terminal() const override { return view_ != nullptr; }
  bool screen_shown() const override {
    return (view_ && !terminal_gone_) || (watch_ && watch_->watched());
  }
  std::string watch_trouble() const override { return watch_trouble_; }
  bool sysop_attached() const override {
    return (keyboard_.is_terminal() && !keyboard_.hung_up()) || (watch_ && watch_->watched());
  }
  bool mirrors_screen() const { return view_ != nullptr; }
  // The watch socket, or nullptr when the door is not offered to watchers.
  WatchServer* watch_server() { return watch_.get(); }

 private:
  class Keys : public Keyboard {
   public:
    explicit Keys(ConsolePlatform& console) : console_(console) {}
    std::optional<Key> read_key() override;
    int poll_fd() const override { return console_.keyboard_.poll_fd(); }
    bool ended() const override { return console_.keyboard_.ended(); }

   private:
    ConsolePlatform& console_;
  };

  void write_out(std::string_view bytes);
  // Follows a change of the terminal's size: a terminal too small is told so and drawn on no
  // more; one big enough again is drawn afresh, but only where `may_redraw` (not from inside
  // a screen update).
  void follow_resize(bool may_redraw);
  void show_too_small(int cols, int rows);
  // Throws ProgramEnd (once) when a signal or a lost terminal ends the program.
  void check_ending();
  // The descriptors on which the sysop's keys and watchers come, for a send that waits on the
  // caller; -1 when keys are already waiting.
  int sysop_fds(pollfd* fds, int room);

  int out_fd_;
  bool headless_;                // no console at all: the caller is on stdin and stdout
  std::vector<int> caller_fds_;  // the caller's line's descriptors
  std::string caller_device_;    // or its serial device
  int measured_fd_ = -1;
  std::string watch_trouble_;  // why there is no watch socket  // the serial device whose speed was
                               // read, held until the line opens
  ConsoleKeyboard keyboard_;
  Keys keys_{*this};
  LocalClock clock_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<Line> line_;
  std::unique_ptr<TerminalView> view_;
  std::unique_ptr<WatchServer> watch_;
  bool too_small_ = false;
  bool ready_ = false;
  bool terminal_gone_ = false;
  bool ending_thrown_ = false;
  bool shut_down_ = false;
};

}  // namespace dvs
