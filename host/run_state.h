// The parameters of a visit and the output and input state: single global records read by
// every part of the door.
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
};

extern RunParameters run;
extern OutputState out;
extern InputState in;

constexpr const char* version_line = "Version 4.2 * DVS * Compiled 08/06/93";
constexpr const char* local_erase = "\x1d \x1d";
constexpr const char* remote_erase = "\b \b";

// Puts the three records back to their state at program start.
void reset_run_state();

}  // namespace dvs
