// Output primitives: every text the door shows goes to the local screen and, while a caller
// is on the line, to the caller as well, with colour turned into ANSI sequences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dvs {

void print_line(std::string_view text);
void print_prompt(std::string_view text);
void print_field(std::string_view text, int width);
void print_centred(std::string_view text);
void blank_line();

// A run of one colour of the line being asked on.
struct PromptPiece {
  std::string text;
  int local_colour = 7;  // as the local screen shows it
  int text_colour = 7;   // the colour number, bright and blink that give it
  bool bright = false;
  bool blink = false;
};

// What the line under the cursor holds so far (the question a key wait is asking), read off
// the local screen.
std::vector<PromptPiece> question_on_screen();
// Prints the question again, in its colours; the text colour stays as it was.
void ask_again(const std::vector<PromptPiece>& question);

// Sends bytes to the caller as they are (no colour handling) when a caller is on the line.
void send_remote(std::string_view bytes);
// Writes bytes to the local screen as they are, in the screen's current colour.
void write_local(std::string_view bytes);

// The number text of a value: a blank or a minus sign, then at most seven significant digits,
// no 0 before the point, and the exponent form (" 1.234568E+07") for values too large for
// the digits. Double-precision quantities ask for 16 digits (and write D for the exponent).
std::string number(double value, int significant = 7);

void proper_case(std::string& text);
// A first and a last name as one, for display: "Ann Lee"; a name with no last part (a board
// that writes the sysop's one-word handle) stands alone, with no blank after it.
std::string joined_name(std::string_view first, std::string_view last);
// Who this door is for, as the sysop's lines name him: "Node 3: Ann Lee", "Ann Lee", "Node 3",
// or nothing where the visit has neither a node nor a name (the sysop's own commands).
std::string node_and_caller();
void upper_case(std::string& text);

// The numeric value of a text: leading blanks skipped, then an optional sign, digits and at
// most one decimal point; the first other character ends it; no number gives 0.
double value_of(std::string_view text);

// The local screen colour of a colour number 0-7.
int local_colour_of(int colour_number);

}  // namespace dvs
