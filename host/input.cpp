#include "host/input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "host/control.h"
#include "host/error_trap.h"
#include "host/game_hooks.h"
#include "host/output.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

double now() {
  return platform().clock().seconds();
}

// How far `moment` lies ahead of the clock at `t` (behind it when negative), across midnight
// too: within half a day either way.
double seconds_ahead(double moment, double t) {
  double ahead = moment - t;
  if (ahead > 43200) ahead -= 86400;
  if (ahead <= -43200) ahead += 86400;
  return ahead;
}

// The clock as seen from a moment at most half a day ahead of it, across midnight too.
double clock_towards(double moment) {
  double t = now();
  if (moment - t > 43200) t += 86400;
  return t;
}
bool clock_past(double moment) {
  return clock_towards(moment) > moment;
}
bool clock_reached(double moment) {
  return clock_towards(moment) >= moment;
}

bool remote_byte_waiting() {
  if (visit().run.local_mode) return false;
  Line* line = platform().line();
  return line && line->byte_waiting();
}

// The next key of the local keyboard that is not a sysop hotkey.
std::optional<Key> local_key() {
  while (auto key = next_local_key()) {
    if (!take_hotkey(*key)) return key;
  }
  return std::nullopt;
}

// Marks the wait under way for the length of a read, for a chat that interrupts it.
class Awaiting {
 public:
  explicit Awaiting(InputState::Awaiting what) : before_(visit().in.awaiting) {
    visit().in.awaiting = what;
  }
  ~Awaiting() { visit().in.awaiting = before_; }
  Awaiting(const Awaiting&) = delete;
  Awaiting& operator=(const Awaiting&) = delete;

 private:
  InputState::Awaiting before_;
};

// One poll of both sides: the caller's byte wins over a local key read in the same poll.
// -1 when nothing was typed; special keys come back as 0, which every read ignores.
int poll_key() {
  int key = -1;
  if (auto k = local_key()) key = k->special() ? 0 : k->code;
  // A chat has just ended this wait: what the caller types next answers the prompt drawn anew.
  if (visit().in.chat_ended_wait) return -1;
  if (remote_byte_waiting()) key = platform().line()->read_byte();
  if (key != -1) visit().in.last_key_at = now();
  return key;
}

void end_program() {
  throw ProgramEnd{exit_status::ok};
}

// Who has hung up, for the sysop's log: " Node N: NAME hung up", the caller named as his
// records name him; empty when the visit has no name yet.
std::string who_hung_up() {
  std::string who = node_and_caller();
  return who.empty() ? "" : " " + who + " hung up";
}

}  // namespace

// A pause that a scripted person may answer (the key wait) or only time may end. Returns the
// key that ended it (a special key as 0), or -1 when time did.
int pause_until_key(double seconds, Waiting what);

std::optional<Key> next_local_key() {
  std::deque<int>& held = visit().in.held_keys;
  if (!held.empty()) {
    Key key{held.front()};
    held.pop_front();
    return key;
  }
  return platform().keyboard().read_key();
}

void take_sysop_keys() {
  std::deque<int>& held = visit().in.held_keys;
  while (auto key = platform().keyboard().read_key()) {
    if (take_hotkey(*key)) continue;
    if (held.size() < max_held_keys) held.push_back(key->code);
  }
}

long whole_second() {
  return static_cast<long>(std::floor(now()));
}

double second_after(double moment) {
  return std::floor(moment) + 1;
}

void idle(Waiting what, double until) {
  const double t = now();
  // With nothing due, the wait runs for half a day and is started again.
  double ahead = 43200;
  auto due = [&](double moment) {
    double a = seconds_ahead(moment, t);
    if (a > 0 && a < ahead) ahead = a;
  };
  if (until < 1e17) due(until);
  // The status row's time, refreshed at each whole second where anyone sees it.
  if (platform().screen_shown()) due(second_after(t));
  // The time limit, found by the check at the first whole second past it.
  due(second_after(visit().run.end_time));
  platform().wait(t + ahead, what);
}

std::string read_line() {
  Awaiting awaiting(InputState::Awaiting::line);
  visit().in.input_line.clear();
  visit().in.line_deadline = whole_second() + 180;
  for (;;) {
    if (!visit().run.local_mode && clock_past(visit().in.line_deadline)) {
      // Said to the sysop (and logged where no terminal shows him the screen) before the
      // caller, who may well have stopped reading.
      sysop_note("USER FELL ASLEEP! No line from the caller in 3 minutes: returning to bbs");
      blank_line();
      print_line("USER FELL ASLEEP!\a");
      end_program();
    }
    check_carrier();
    if (visit().in.carrier_lost) return visit().in.input_text = visit().in.input_line;
    check_time();
    if (clock_past(visit().run.end_time)) {
      blank_line();
      print_line("\a\a\aTIME LIMIT EXCEEDED!\a\a\a");
      end_program();
    }
    int key;
    if (!visit().in.type_ahead.empty()) {
      key = static_cast<unsigned char>(visit().in.type_ahead[0]);
      visit().in.type_ahead.erase(0, 1);
    } else {
      key = poll_key();
      // A chat held meanwhile (F10) has queued the Enter that answers this line; a key typed
      // in the same poll goes with the rest of what was typed before it.
      if (!visit().in.type_ahead.empty()) continue;
    }
    if (key == -1) {
      // A caller's silence is found at the first whole second past the line's deadline.
      idle(Waiting::answer,
           visit().run.local_mode ? no_deadline : second_after(visit().in.line_deadline));
      continue;
    }
    if (key == 18) {  // Ctrl-R replays the last line ended with a slash
      visit().in.input_line = visit().in.recall_line;
      print_prompt(visit().in.recall_line);
      key = 13;
    }
    if (key == 13) {
      blank_line();
      break;
    }
    if (key == 127) key = 8;  // today's terminals send Delete for Backspace
    if (key == 8 && !visit().in.input_line.empty()) {
      visit().in.input_line.pop_back();
      write_local(local_erase);
      send_remote(remote_erase);
      continue;
    }
    if (key < 32 || key > 127) continue;
    if (visit().in.input_line.size() >= max_input_line) continue;
    std::string echo(1, static_cast<char>(key));
    write_local(echo);
    send_remote(echo);
    visit().in.input_line += echo;
    check_carrier();
    if (visit().in.carrier_lost) return visit().in.input_text = visit().in.input_line;
  }
  std::string& line = visit().in.input_line;
  if (!line.empty() && line.back() == '/') {
    line.pop_back();
    visit().in.recall_line = line;
  }
  if (size_t semi = line.find(';'); semi != std::string::npos) {
    visit().in.type_ahead += line.substr(semi + 1);
    line.resize(semi);
    for (char& c : visit().in.type_ahead)
      if (c == ';') c = '\r';
    visit().in.type_ahead += '\r';
    if (visit().in.type_ahead.size() > max_type_ahead) {
      visit().in.type_ahead.resize(max_type_ahead - 1);
      visit().in.type_ahead += '\r';
    }
  }
  return visit().in.input_text = line;
}

std::string read_number() {
  std::string answer = read_line();
  proper_case(answer);
  upper_case(answer);
  if (answer.find('E') != std::string::npos) answer.clear();
  return visit().in.input_text = answer;
}

namespace {

std::string read_key_for(InputState::Awaiting what) {
  Awaiting awaiting(what);
  visit().in.chat_ended_wait = false;
  std::string key;
  // Whole seconds counted towards the inactivity limit: the first second of the wait, unless
  // the wait before this one counted it already, and every second since.
  int count = 0;
  bool first_look = true;
  for (;;) {
    check_carrier();
    if (visit().in.carrier_lost) return visit().in.input_text = "";
    check_time();
    double inactivity = no_deadline;
    if (!visit().run.local_mode) {
      long second = whole_second();
      long& last = visit().in.key_wait_last_second;
      if (second != last) {
        long passed = first_look ? 1 : second - last;
        if (passed < 0) passed += 86400;  // past midnight
        count += static_cast<int>(std::min<long>(passed, 121));
        last = second;
        if (count > 120) {
          sysop_note(
              "** INACTIVITY TIME OUT!! ** No key from the caller in 2 minutes: returning to bbs");
          print_line("");
          print_line("");
          print_line("\a** INACTIVITY TIME OUT!! **\a");
          end_program();
        }
      }
      first_look = false;
      // The whole second at which the count passes 120.
      inactivity = static_cast<double>(last + 121 - count);
    }
    int k = poll_key();
    if (visit().in.chat_ended_wait) {
      visit().in.chat_ended_wait = false;
      break;
    }
    if (k == -1) {
      idle(Waiting::answer, inactivity);
      continue;
    }
    if (k == 13) break;
    if (k > 'z' || k < ' ') continue;
    key.assign(1, static_cast<char>(k));
    upper_case(key);
    break;
  }
  print_line(key);
  return visit().in.input_text = key;
}

}  // namespace

std::string read_key() {
  return read_key_for(InputState::Awaiting::key);
}

std::string read_command_key() {
  return read_key_for(InputState::Awaiting::command);
}

std::string ask_yes_no() {
  for (;;) {
    print_prompt(visit().in.yes_no_prompt);
    std::string key = read_key();
    if (key.empty() || key == "N" || key == "Y") return key;
    visit().out.bright = true;
  }
}

int wait_key() {
  int colour = visit().out.text_colour;
  visit().out.text_colour = 2;
  visit().out.bright = true;
  print_prompt("*[ Press any Key ]*");
  int key = pause_until_key(33, Waiting::answer);
  Screen& screen = platform().screen;
  screen.move_cursor(screen.row(), 1);
  send_remote("\r");
  print_prompt(std::string(19, ' '));
  screen.move_cursor(screen.row(), 1);
  send_remote("\r");
  visit().out.text_colour = colour;
  return key;
}

void pause(double seconds) {
  pause_until_key(seconds, Waiting::time);
}

int pause_until_key(double seconds, Waiting what) {
  if (visit().in.carrier_lost) return -1;
  // A key wait is a question the caller answers; a plain pause waits on nobody.
  Awaiting awaiting(what == Waiting::answer ? InputState::Awaiting::key
                                            : InputState::Awaiting::nothing);
  double end = now() + seconds;
  int key = -1;
  while (!clock_reached(end)) {
    if (auto k = local_key()) {
      key = k->special() ? 0 : k->code;
      break;
    }
    // A caller who hangs up while the door waits on him is noticed at once, not at the end of
    // the wait (locally: a keyboard that has ended).
    check_carrier();
    if (visit().in.carrier_lost) break;
    if (remote_byte_waiting()) {
      key = platform().line()->read_byte();
      break;
    }
    check_time();
    idle(what, end);
  }
  flush_input();
  return key;
}

void flush_input() {
  while (local_key()) {
  }
  if (visit().run.local_mode) return;
  Line* line = platform().line();
  while (line && line->byte_waiting()) line->read_byte();
}

void check_carrier() {
  if (visit().run.local_mode) {
    // Keys from a pipe that has ended leave nobody to answer: the visit winds down as after a
    // lost carrier, and a game under way is recorded as quit.
    if (!visit().in.carrier_lost && platform().keyboard().ended()) {
      sysop_note("The local keyboard has ended: the visit ends");
      visit().in.carrier_lost = true;
    }
    return;
  }
  Line* line = platform().line();
  if (!line || line->carrier()) return;
  write_local("(**CARRIER DROPPED**) Returning to bbs!");
  platform().screen.newline();
  sysop_note("(**CARRIER DROPPED**) Returning to bbs!" + who_hung_up());
  visit().run.local_mode = true;
  // The line stays up a moment for whoever reads the local screen; a node nobody looks at (a
  // door server's, a board's with no sysop watching) is given back at once.
  if (platform().screen_shown()) pause(3);
  visit().in.carrier_lost = true;
}

std::string time_left_text(double seconds_left) {
  // Minutes left, whole, then the seconds of the fraction; worked out from the seconds left so
  // that 14 minutes 57 seconds never shows as 14:56 through rounding.
  double whole = std::floor(seconds_left / 60);
  int secs = static_cast<int>(std::floor(seconds_left - whole * 60));
  if (secs > 59) secs = 59;
  char two[16];
  std::snprintf(two, sizeof two, "%02d", secs);
  return number(whole) + ":" + two + "  ";
}

double seconds_left() {
  double t = now();
  double end = visit().run.end_time;
  if (end - t > 70000) end -= 86400;
  return end - t;
}

void check_time() {
  static bool ending = false;
  double t = now();
  if (visit().run.end_time - t > 70000) visit().run.end_time -= 86400;
  long second = static_cast<long>(std::floor(t));
  if (second == visit().in.last_refreshed_second) return;
  visit().in.last_refreshed_second = second;
  Screen& screen = platform().screen;
  int colour = value_of(visit().run.time_left) < 5 ? 12 : 11;
  visit().run.time_left = time_left_text(visit().run.end_time - t);
  screen.write_status(72, visit().run.time_left, colour, 1);
  screen.set_colour(7, 0);
  if (value_of(visit().run.time_left.substr(0, 2)) < 0 && !ending) {
    ending = true;
    print_line("");
    print_line("");
    print_line(" *** !!! TIME LIMIT EXCEEDED !!! ***");
    if (visit().run.local_mode) {
      for (int i = 0; i < 3; ++i) platform().speaker().beep();
    } else {
      send_remote("\a\a\a\r");
    }
    ending = false;
    end_program();
  }
}

void check_typeahead() {
  if (game_hooks().game_over() || visit().run.local_mode) return;
  if (remote_byte_waiting()) throw AbandonDisplay{};
}

}  // namespace dvs
