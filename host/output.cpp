#include "host/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/error_trap.h"
#include "host/input.h"
#include "host/platform/platform.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

constexpr int background_colour = 0;

// Runs before the first three primitives when colour is on.
void apply_colour() {
  if (visit().out.text_colour == background_colour) visit().out.text_colour = 3;
  int fg = local_colour_of(visit().out.text_colour) + (visit().out.bright ? 8 : 0) +
           (visit().out.blink ? 16 : 0);
  platform().screen.set_colour(fg, local_colour_of(background_colour));
  if (!visit().run.local_mode) {
    std::string seq = "\x1b[0;3";
    seq += static_cast<char>('0' + visit().out.text_colour);
    seq += ";4";
    seq += static_cast<char>('0' + background_colour);
    if (visit().out.blink) seq += ";5";
    if (visit().out.bright) seq += ";1";
    seq += "m";
    if (visit().out.bright || visit().out.blink) {
      send_remote(seq);
      visit().out.last_sent_colour = 0;
      visit().out.last_sent_background = 0;
    } else {
      if (visit().out.text_colour != visit().out.last_sent_colour ||
          background_colour != visit().out.last_sent_background) {
        send_remote(seq);
      }
      visit().out.last_sent_colour = visit().out.text_colour;
      visit().out.last_sent_background = background_colour;
    }
  }
  visit().out.bright = false;
  visit().out.blink = false;
}

}  // namespace

int local_colour_of(int n) {
  static constexpr int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return table[n & 7];
}

void send_remote(std::string_view bytes) {
  if (visit().run.local_mode) return;
  Line* line = platform().line();
  if (!line) return;
  // Words said by the checks below while a send is being retried (the time-limit message) do
  // not wait on a caller who has taken nothing for the whole bound.
  if (visit().out.retrying_send) return;
  for (;;) {
    try {
      line->send(bytes);
      return;
    } catch (const LineTimeout&) {
      // A device time-out: the main trap has it tried again.
      if (!retried(error_code::device_timeout))
        throw RunTimeFailure{error_code::device_timeout, section::output, "the caller's line"};
    }
    // A caller who takes nothing: what is queued is tried again while the carrier check, the
    // time limit and the ending signals still end the visit.
    bool& retrying = visit().out.retrying_send;
    bytes = {};
    retrying = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{retrying};
    platform().wait(platform().clock().seconds(), Waiting::time);
    // The sysop is not kept waiting on the caller: F5 throws him out at once, F10 chats.
    take_sysop_keys();
    check_carrier();
    if (visit().in.carrier_lost) return;
    check_time();
  }
}

void write_local(std::string_view bytes) {
  platform().screen.write(bytes);
}

void print_line(std::string_view text) {
  if (visit().run.colour_on) apply_colour();
  Screen& screen = platform().screen;
  screen.write(text);
  screen.newline();
  if (!visit().run.local_mode) {
    check_carrier();
    if (visit().in.carrier_lost) return;
    std::string line(text);
    line += "\r\n";
    send_remote(line);
  }
  check_time();
}

void print_prompt(std::string_view text) {
  if (visit().run.colour_on) apply_colour();
  write_local(text);
  send_remote(text);
}

void print_field(std::string_view text, int width) {
  std::string s(text);
  s.append(static_cast<size_t>(std::max(width, 0)), ' ');
  s.resize(static_cast<size_t>(std::max(width, 0)));
  if (visit().run.colour_on) apply_colour();
  write_local(s);
  send_remote(s);
}

void print_centred(std::string_view text) {
  if (text.empty()) {
    print_line("");
    return;
  }
  size_t end = text.find_last_not_of(' ');
  std::string_view trimmed = end == std::string_view::npos ? "" : text.substr(0, end + 1);
  if (trimmed.size() > 78) {
    print_line(trimmed);
    return;
  }
  // Of the two neighbours of a half, the smaller indent is taken.
  std::string line((78 - trimmed.size()) / 2, ' ');
  line += trimmed;
  print_line(line);
}

void blank_line() {
  print_line("");
}

std::vector<PromptPiece> question_on_screen() {
  // The local screen holds the line as it was printed: its characters up to the cursor, in runs
  // of one colour, each colour the one a text colour with its bright and blink attributes gives.
  const Screen& screen = platform().screen;
  std::vector<PromptPiece> pieces;
  int row = screen.row();
  int end = std::min(screen.column(), screen_cols + 1);
  for (int col = 1; col < end; ++col) {
    const Cell& cell = screen.cell(row, col);
    int colour = cell.colour;
    if (pieces.empty() || pieces.back().local_colour != colour) {
      // The colour table swaps its pairs both ways: it is its own inverse.
      pieces.push_back(PromptPiece{"", colour, local_colour_of(colour & 7), (colour & 8) != 0,
                                   (colour & 16) != 0});
    }
    pieces.back().text += static_cast<char>(cell.ch);
  }
  return pieces;
}

void ask_again(const std::vector<PromptPiece>& question) {
  OutputState& out = visit().out;
  int colour = out.text_colour;
  for (const PromptPiece& piece : question) {
    out.text_colour = piece.text_colour;
    out.bright = piece.bright;
    out.blink = piece.blink;
    print_prompt(piece.text);
  }
  out.text_colour = colour;
}

std::string number(double value, int significant) {
  double a = significant <= 7 ? std::fabs(static_cast<double>(static_cast<float>(value)))
                              : std::fabs(value);
  std::string sign = (value < 0 && a != 0) ? "-" : " ";
  if (a == 0) return " 0";
  if (std::isnan(a)) return " NaN";
  if (std::isinf(a)) return sign + "INF";
  // Whole numbers that fit the digits, nearly every number the game shows, the quick way.
  if (a < 1e7 && a == std::floor(a)) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long>(a)).ptr;
    return sign + std::string(digits, end);
  }
  // d.ddd...e±xx with the wanted number of significant digits.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, a);
  std::string text(buf);
  size_t e_at = text.find('e');
  std::string digits;
  for (size_t k = 0; k < e_at; ++k)
    if (text[k] != '.') digits += text[k];
  int exponent = std::atoi(text.c_str() + e_at + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string body;
  if (exponent >= significant || exponent < -significant) {
    body = digits.substr(0, 1);
    if (digits.size() > 1) body.append(1, '.').append(digits, 1);
    char e[16];
    std::snprintf(e, sizeof e, "%c%c%02d", significant <= 7 ? 'E' : 'D', exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    body += e;
  } else if (exponent >= 0) {
    size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      body = digits + std::string(int_len - digits.size(), '0');
    } else {
      body = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    body.assign(1, '.').append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  }
  return sign + body;
}

void proper_case(std::string& text) {
  if (text.empty()) return;
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  size_t last = text.find_last_not_of(' ');
  std::string s;
  for (size_t i = first; i <= last; ++i) {
    if (text[i] == ' ' && !s.empty() && s.back() == ' ') continue;
    s += text[i];
  }
  bool within_word = false;
  for (char& c : s) {
    char before = c;
    if (!within_word && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (within_word && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    bool letter = (before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z');
    within_word = letter || before == '\'';
  }
  text = s;
}

std::string joined_name(std::string_view first, std::string_view last) {
  auto blank = [](std::string_view part) { return part.find_first_not_of(' ') == part.npos; };
  if (blank(last)) return std::string(first);
  if (blank(first)) return std::string(last);
  std::string name(first);
  name += ' ';
  name += last;
  return name;
}

std::string node_and_caller() {
  const RunParameters& run = visit().run;
  std::string name =
      run.full_name.empty() ? joined_name(run.first_name, run.last_name) : run.full_name;
  if (run.node.empty()) return name;
  return "Node " + run.node + (name.empty() ? "" : ": " + name);
}

void upper_case(std::string& text) {
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u > 64) c = static_cast<char>(u & ~32u);
  }
}

double value_of(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string num;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) num += text[i++];
  bool point = false, digits = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      num += c;
      digits = true;
    } else if (c == '.' && !point) {
      num += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  return std::strtod(num.c_str(), nullptr);
}

}  // namespace dvs
