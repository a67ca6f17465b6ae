// The visit: the run parameters, the output and input state, the player's profile, the sound
// switches and the visit's tally, in one record read by every part of the door and reset by
// one call.
#pragma once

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

Visit& visit();

constexpr const char* version_line = "Version 4.2 * DVS * Compiled 08/06/93";
constexpr const char* local_erase = "\x1d \x1d";
constexpr const char* remote_erase = "\b \b";

// Puts the visit back as it was at program start.
void reset_visit();

}  // namespace dvs
