// The visit: the run parameters, the output and input state, the player's profile, the sound
// switches and the visit's tally, in one record read by every part of the door and reset by
// one call.
#pragma once

#include <deque>
#include <string>

namespace dvs {

struct RunParameters {
  bool local_mode = true;
  bool colour_on = true;
  double end_time = 0;                // seconds since midnight when the caller's time runs out
  std::string time_left = " 480:00";  // as shown on the status row
  std::string bbs_name;
  std::string sysop_first_name, sysop_last_name;
  std::string first_name, last_name;
  std::string full_name;
  std::string node;  // the board's node from the drop file, or empty
};

struct OutputState {
  int text_colour = 6;
  bool bright = false;
  bool blink = false;
  int last_sent_colour = 0;  // the pair last sent to the caller without bright or blink
  int last_sent_background = 0;
  bool retrying_send = false;  // a send to a caller who took nothing is being tried again
};

struct InputState {
  std::string input_text;  // the result of the last read
  std::string input_line;  // the line being typed
  std::string type_ahead;
  std::string recall_line;
  double line_deadline = 0;
  std::string yes_no_prompt;
  bool carrier_lost = false;
  long last_refreshed_second = -1;
  long key_wait_last_second = -1;
  double last_key_at = 0;  // clock of the last key from either side, for the sysop's listing
  // What the wait under way is for: a chat gives an interrupted line read an empty answer, asks
  // the question of an interrupted key wait again, and ends the command prompt's wait so that
  // the status screen is drawn again (`chat_ended_wait`).
  enum class Awaiting { nothing, line, key, command };
  Awaiting awaiting = Awaiting::nothing;
  bool chat_ended_wait = false;
  // Local keys the sysop typed while a send waited on the caller, kept for the next read.
  std::deque<int> held_keys;
};

// Asked once per visit by the introduction and kept through every game of the visit.
struct Profile {
  std::string ruler_title = "King ";
  std::string form_of_address = " sire";
  std::string ruler_name;
};

struct SoundState {
  bool ansi_sound = false;   // tunes go to the caller's terminal
  bool local_sound = false;  // tunes play on the local speaker
};

struct Visit {
  RunParameters run;
  OutputState out;
  InputState in;
  Profile profile;
  SoundState sound;
  // Games the player and King Computer have won since the program started; never stored.
  float visit_wins = 0;
  float visit_losses = 0;
};

namespace detail {
extern Visit the_visit;
}
// Inline: the primitives reach the visit on nearly every line they run.
inline Visit& visit() {
  return detail::the_visit;
}

constexpr const char* version_line = "Version 4.2 * DVS * Compiled 08/06/93";
constexpr const char* local_erase = "\x1d \x1d";
constexpr const char* remote_erase = "\b \b";

// Puts the visit back as it was at program start.
void reset_visit();

}  // namespace dvs
