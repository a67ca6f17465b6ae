// An in-memory machine for tests and the headless simulator: a virtual clock that jumps
// forward whenever the program waits, a scripted person at the keyboard and on the line, a
// speaker that only records and an in-memory folder for the files.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/control.h"
#include "host/platform/memory_files.h"
#include "host/platform/platform.h"

namespace dvs {

// Thrown when the program waits for an answer and the script has none left (unless the
// fake is told to let time run instead).
struct ScriptEnded {};

class FakeClock : public Clock {
 public:
  double seconds() override;
  Date today() override;
  double absolute = 12 * 3600.0;  // virtual seconds since midnight of `start`
  Date start{2026, 12, 16};
};

// Keys or bytes a scripted person sends: either as the answer to the next question the
// program waits on, or at a fixed virtual time.
class Script {
 public:
  void answer(std::string keys);             // typed when the program next waits for one
  void answer_keys(std::vector<int> codes);  // the same, with special keys
  void at(double absolute_time, std::string keys);
  void at_keys(double absolute_time, std::vector<int> codes);  // the same, with special keys
  bool has_answers() const { return !answers_.empty(); }
  bool pending() const { return !timed_.empty() || !answers_.empty(); }

  // The fake's side.
  bool available(double now) const;
  int take(double now);
  double next_time() const;  // of the next timed key, or a huge value
  void release_answer(double at);

 private:
  struct Timed {
    double time;
    int code;
  };
  std::deque<Timed> timed_;  // kept in time order
  std::deque<std::vector<int>> answers_;
};

class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}
  std::optional<Key> read_key() override;
  bool ended() const override { return ends && !script.pending(); }
  Script script;
  bool ends = false;  // the keys come from a pipe that ends with the script

 private:
  FakeClock& clock_;
};

class FakeLine : public Line {
 public:
  explicit FakeLine(FakeClock& clock) : clock_(clock) {}
  // Takes the bytes, unless the caller is not reading: then they stay queued, the send's bound
  // of virtual time passes and LineTimeout is thrown.
  void send(std::string_view bytes) override;
  bool byte_waiting() override;
  int read_byte() override;
  bool carrier() override;
  void hang_up() override { carrier_drop_at = std::min(carrier_drop_at, clock_.absolute); }

  Script script;
  std::string sent;                  // everything the door sent the caller
  double carrier_drop_at = 1e300;    // virtual time at which the carrier drops
  bool drop_on_next_answer = false;  // the caller hangs up at the next question
  long sends_refused = 0;            // how many more sends find the caller not reading
  double send_bound = 10;            // virtual seconds a refused send waits
  std::string queued;                // bytes waiting for a caller who does not read
  // The sysop's keys: one due within a refused send's bound ends its wait there.
  const Script* sysop_keys = nullptr;

 private:
  FakeClock& clock_;
  // Refused sends in a row ended at once by a sysop's key already due: a door that sends
  // again without taking it would spin for ever, and is stopped instead.
  long sends_over_untaken_keys_ = 0;
};

class FakeSpeaker : public Speaker {
 public:
  void play(std::string_view tune) override { tunes.emplace_back(tune); }
  void beep() override { ++beeps; }
  std::vector<std::string> tunes;
  int beeps = 0;
};

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(bool with_line = false);
  Keyboard& keyboard() override { return keyboard_; }
  Line* line() override { return with_line_ ? &line_ : nullptr; }
  // Connects the fake caller; what was asked is kept in `line_request`.
  OpenedLine open_line(const LineRequest& request) override;
  // `serial_speed`, or `speed_error` when set; the device asked for is kept in `speed_device`.
  LineSpeed serial_speed(const std::string& device) override;
  Clock& clock() override { return clock_; }
  Speaker& speaker() override { return speaker_; }
  Files& files() override { return *files_; }
  void wait(double until, Waiting what) override;
  bool note(std::string_view line) override {
    notes.emplace_back(line);
    return has_terminal;
  }
  bool local_terminal() const override { return has_terminal; }
  bool sysop_attached() const override { return sysop_at_keys; }
  // A terminal here, or a sysop at the keys, who watches the screen too.
  bool screen_shown() const override { return has_terminal || sysop_at_keys; }

  // Hands out these files in place of the in-memory folder (the real disk, for tests that
  // share files between processes).
  void set_files(std::unique_ptr<Files> files);

  FakeClock& fake_clock() { return clock_; }
  FakeKeyboard& fake_keyboard() { return keyboard_; }
  FakeLine& fake_line() { return line_; }
  FakeSpeaker& fake_speaker() { return speaker_; }
  // The in-memory folder; only while no other files have been set.
  MemoryFiles& fake_files();

  // When set (the default), waiting for an answer that the script does not hold throws
  // ScriptEnded; when clear, virtual time runs on, as for a person who types nothing.
  bool end_when_script_ends = true;
  // Asked for the next answer when the script holds none (the simulator's player); an empty
  // optional means the person has nothing more to say.
  std::function<std::optional<std::string>()> responder;
  long waits = 0;
  // A signal the console caught: the next wait ends the program with it, as the console's does.
  std::optional<ProgramEnd> pending_end;
  // When set, the moment (`until`) of every wait from then on is kept in `waited_until`.
  bool record_waits = false;
  std::vector<double> waited_until;
  // What open_line was last asked, the speed it reports for a serial device, and the reason
  // it gives when set (the line then stays closed).
  std::optional<LineRequest> line_request;
  long line_speed = 38400;
  std::string speed_error;
  std::string speed_device;
  std::string open_line_error;
  std::vector<std::string> notes;  // lines meant for the sysop's log
  bool has_terminal = true;        // a terminal shows the local screen (notes are seen there)
  bool sysop_at_keys = true;       // a sysop may be at the local keys

 private:
  FakeClock clock_;
  FakeKeyboard keyboard_{clock_};
  FakeLine line_{clock_};
  FakeSpeaker speaker_;
  std::unique_ptr<Files> files_ = std::make_unique<MemoryFiles>();
  MemoryFiles* memory_files_ = static_cast<MemoryFiles*>(files_.get());
  bool with_line_;
  long stalled_ = 0;
};

}  // namespace dvs
