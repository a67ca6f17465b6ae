#include "host/platform/key_decoder.h"

namespace dvs {

namespace {

constexpr char esc = 27;
// Longer "sequences" are noise; they are dropped as one special key.
constexpr size_t longest_sequence = 32;
// A command string may be long (a window title, a colour); past this it is noise, dropped.
constexpr size_t longest_string = 1024;
constexpr char bel = 7;

bool is_final(unsigned char c) {
  return c >= 0x40 && c <= 0x7e;
}
bool is_parameter(unsigned char c) {
  return c >= 0x20 && c <= 0x3f;
}

}  // namespace

Key KeyDecoder::take(size_t length, int code) {
  buf_.erase(0, length);
  return Key{code};
}

size_t KeyDecoder::report_length(bool settled) const {
  constexpr size_t begun = std::string::npos;
  if (buf_.size() < 2 || buf_[0] != esc) return 0;
  // The command strings a terminal may send back: OSC (ESC ]), DCS (ESC P), APC (ESC _), PM
  // (ESC ^) and SOS (ESC X), each ended by BEL or ESC \.
  if (buf_[1] == ']' || buf_[1] == 'P' || buf_[1] == '_' || buf_[1] == '^' || buf_[1] == 'X') {
    for (size_t j = 2; j < buf_.size(); ++j) {
      if (buf_[j] == bel) return j + 1;
      if (buf_[j] != esc) continue;
      if (j + 1 == buf_.size()) break;  // ESC \ may be on its way
      // ESC \ ends the string; any other escape cuts it off and begins something of its own.
      return buf_[j + 1] == '\\' ? j + 2 : j;
    }
    return !settled && buf_.size() < longest_string ? begun : buf_.size();
  }
  if (buf_[1] == '[' && buf_.size() >= 3 && buf_[2] == 'M') {
    constexpr size_t mouse_report = 6;
    if (buf_.size() >= mouse_report) return mouse_report;
    return settled ? buf_.size() : begun;
  }
  // Focus reports (ESC [ I, ESC [ O) and the mouse reports with parameters (SGR's ESC [ < b ; x ;
  // y M or m, urxvt's ESC [ b ; x ; y M): no key ends in M or m.
  if (buf_[1] == '[' && buf_.size() >= 3 && (buf_[2] == 'I' || buf_[2] == 'O')) return 3;
  if (buf_[1] == '[' && buf_.size() >= 3 &&
      (buf_[2] == '<' || (buf_[2] >= '0' && buf_[2] <= '9'))) {
    for (size_t j = 2; j < buf_.size() && j < longest_sequence; ++j) {
      unsigned char c = static_cast<unsigned char>(buf_[j]);
      if (is_parameter(c)) continue;
      return (c == 'M' || c == 'm') && buf_.find(';') < j ? j + 1 : 0;
    }
    return settled || buf_.size() >= longest_sequence ? 0 : begun;
  }
  return 0;
}

std::optional<Key> KeyDecoder::next(bool settled) {
  for (;;) {
    size_t report = report_length(settled);
    if (report == 0) break;
    if (report == std::string::npos) return std::nullopt;
    buf_.erase(0, report);
  }
  if (buf_.empty()) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(buf_[0]);
  if (c != esc) {
    if (c == 127) return take(1, 8);
    if (c == 10 && lf_is_enter_) return take(1, 13);
    return take(1, c);
  }
  if (buf_.size() == 1) {
    if (!settled) return std::nullopt;
    return take(1, esc);
  }
  if (buf_[1] != '[' && buf_[1] != 'O') return take(1, esc);  // ESC, then a key of its own
  return control_sequence(settled);
}

// ESC [ ... final, ESC O ... final, or the Linux console's ESC [ [ letter.
std::optional<Key> KeyDecoder::control_sequence(bool settled) {
  bool ss3 = buf_[1] == 'O';
  const size_t start = 2;
  if (!ss3 && buf_.size() > 2 && buf_[2] == '[') {
    if (buf_.size() < 4) {
      if (!settled) return std::nullopt;
      return take(buf_.size(), keys::other_special);
    }
    switch (buf_[3]) {
      case 'D':
        return take(4, keys::f4);
      case 'E':
        return take(4, keys::f5);
      default:
        return take(4, keys::other_special);
    }
  }
  for (size_t j = start; j < buf_.size(); ++j) {
    unsigned char c = static_cast<unsigned char>(buf_[j]);
    if (is_final(c)) {
      std::string_view body(buf_.data() + start, j + 1 - start);
      int code = keys::other_special;
      if (ss3 && body == "S") code = keys::f4;
      if (!ss3 && body == "14~") code = keys::f4;
      if (!ss3 && body == "15~") code = keys::f5;
      if (!ss3 && body == "21~") code = keys::f10;
      return take(j + 1, code);
    }
    if (!is_parameter(c)) return take(j, keys::other_special);  // broken off by another byte
  }
  if (ss3 && buf_.size() == 2) {
    // ESC O with nothing after it was Escape and then the letter O.
    if (!settled) return std::nullopt;
    return take(1, esc);
  }
  if (!settled && buf_.size() < longest_sequence) return std::nullopt;
  return take(buf_.size(), keys::other_special);
}

}  // namespace dvs
