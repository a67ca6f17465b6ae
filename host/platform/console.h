// The real local console: the terminal the door was started on, or a screen kept in memory
// when there is none.
#pragma once

#include <memory>

#include "host/platform/console_keyboard.h"
#include "host/platform/platform.h"
#include "host/platform/terminal_view.h"

namespace dvs {

// Local time of day.
class LocalClock : public Clock {
 public:
  double seconds() override;
  Date today() override;
};

// The console on two descriptors (normally stdin and stdout). A terminal on stdin is put in
// raw mode; a terminal on stdout mirrors the screen. Interrupt, terminate and hang-up make the
// next wait or screen update end the program (ProgramEnd with 128 + the signal); a crash puts
// the terminal back before the program dies. Only one console exists at a time.
class ConsolePlatform : public Platform {
 public:
  ConsolePlatform(int in_fd, int out_fd);
  ~ConsolePlatform() override;
  ConsolePlatform(const ConsolePlatform&) = delete;
  ConsolePlatform& operator=(const ConsolePlatform&) = delete;

  Keyboard& keyboard() override { return keyboard_; }
  Line* line() override { return line_.get(); }
  Clock& clock() override { return clock_; }
  Speaker& speaker() override { return *speaker_; }
  // Blocks in poll() on the keyboard and the line until `until` (rounded up to the next
  // millisecond); never spins.
  void wait(double until, Waiting what) override;
  // Puts the terminal back as it was found and the signals as they were; safe to call again.
  void shutdown() override;

  // Opens a serial line or a stream line (a socket, or stdin and stdout); wait() watches its
  // descriptor too. A hang-up signal from then on is the caller hanging up, not an ending.
  OpenedLine open_line(const LineRequest& request) override;
  // Where no terminal shows the local screen, the line goes to stderr (unless stderr is the
  // caller's own terminal).
  void note(std::string_view line) override;
  bool mirrors_screen() const { return view_ != nullptr; }

 private:
  void write_out(std::string_view bytes);
  // Throws ProgramEnd (once) when a signal or a lost terminal ends the program.
  void check_ending();

  int out_fd_;
  ConsoleKeyboard keyboard_;
  LocalClock clock_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<Line> line_;
  std::unique_ptr<TerminalView> view_;
  bool ready_ = false;
  bool terminal_gone_ = false;
  bool ending_thrown_ = false;
  bool shut_down_ = false;
};

std::unique_ptr<Platform> make_console_platform();

}  // namespace dvs
