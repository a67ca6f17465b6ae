// The real local console on Windows: the console window the door was started in (its screen
// drawn with the console's own calls, its keys read as key events), or a screen kept in memory
// when there is none; the caller's line, the clock, the speaker and the watch pipe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/platform/local_clock.h"
#include "host/platform/platform.h"
#include "host/platform/windows/console_view.h"
#include "host/platform/windows/lines.h"
#include "host/platform/windows/watch_server.h"
#include "host/platform/windows/win.h"

namespace dvs {

// The key a console key event stands for: a byte of code page 437, or one of the special keys
// (F4, F5, F10, and keys::other_special for the rest of the keys that type nothing); nothing for
// a key that is let go, or one that types nothing by itself (Shift, Ctrl, Alt, Caps Lock).
std::optional<Key> console_key(const KEY_EVENT_RECORD& event);

struct ConsoleOptions {
  // Offer the screen and the keyboard to `dvs --watch` on a pipe of this door's own.
  bool watch = false;
};

// The console of this process, when it has one: the key events of its input, and the screen
// mirrored on a screen buffer of the door's own, 80 by 25, made the console's active one while
// the door runs (as a terminal's alternate screen); when the program ends the console's own
// buffer is shown again, with what rows 1-24 held last written there as plain text. Ctrl-C, Ctrl-Break and closing the window make the next
// wait or screen update end the program (ProgramEnd, as SIGINT and SIGHUP do elsewhere). Only
// one console exists at a time.
class WindowsConsolePlatform : public Platform {
 public:
  WindowsConsolePlatform(bool use_console, ConsoleOptions options = {});
  ~WindowsConsolePlatform() override;
  WindowsConsolePlatform(const WindowsConsolePlatform&) = delete;
  WindowsConsolePlatform& operator=(const WindowsConsolePlatform&) = delete;

  Keyboard& keyboard() override { return keys_; }
  Line* line() override { return line_.get(); }
  LineSpeed serial_speed(const std::string& device) override;
  OpenedLine open_line(const LineRequest& request) override;
  Clock& clock() override { return clock_; }
  Speaker& speaker() override { return *speaker_; }
  // Blocks in WaitForMultipleObjects on the console's input, the line, the watch pipe and the
  // ending event until `until`, or sooner when the line or the watch pipe ask to be looked at.
  void wait(double until, Waiting what) override;
  void shutdown() override;
  bool note(std::string_view line) override;
  bool local_terminal() const override { return view_ != nullptr; }
  bool screen_shown() const override {
    return (view_ && !console_gone_) || (watch_ && watch_->watched());
  }
  bool sysop_attached() const override {
    return input_ != nullptr || (watch_ && watch_->watched());
  }
  std::string watch_trouble() const override { return watch_trouble_; }

 private:
  class Keys : public Keyboard {
   public:
    explicit Keys(WindowsConsolePlatform& console) : console_(console) {}
    std::optional<Key> read_key() override;

   private:
    WindowsConsolePlatform& console_;
  };

  // Takes the console's waiting input events: keys into `keys_waiting_`.
  void read_console_events();
  void check_ending();
  // The handles on which the sysop's keys and watchers come, for a send that waits on the
  // caller; -1 when keys are already waiting.
  int sysop_handles(HANDLE* handles, int room);

  HANDLE input_ = nullptr;   // the console's input, or nullptr
  HANDLE output_ = nullptr;  // the console's screen buffer as it was found, or nullptr
  windows::Handle screen_buffer_;  // the door's own
  DWORD saved_input_mode_ = 0, saved_output_mode_ = 0;
  std::vector<Key> keys_waiting_;
  Keys keys_{*this};
  LocalClock clock_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<windows::WindowsLine> line_;
  std::unique_ptr<ConsoleView> view_;
  std::unique_ptr<WatchServer> watch_;
  std::string watch_trouble_;
  bool console_gone_ = false;
  bool ready_ = false;
  bool ending_thrown_ = false;
  bool shut_down_ = false;
};

// The Windows speaker: tunes rendered as the PC speaker's square wave and played on the sound
// card (PlaySound), or silence where there is none or no console to sound for.
std::unique_ptr<Speaker> make_windows_speaker(bool for_console);

}  // namespace dvs
