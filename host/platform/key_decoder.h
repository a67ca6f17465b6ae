// Keys from the bytes a terminal sends: its escape sequences decoded into the special keys of
// a PC keyboard, and what it reports without a key being pressed dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/platform/platform.h"

namespace dvs {

// Turns bytes into keys. F4, F5 and F10 in their xterm forms (ESC O S, ESC [ 14 ~,
// ESC [ 15 ~, ESC [ 21 ~) and Linux console forms (ESC [ [ D, ESC [ [ E) become the hotkeys;
// every other escape sequence becomes keys::other_special. What a terminal reports without a
// key being pressed is dropped whole: mouse reports (ESC [ M and three bytes; SGR's and urxvt's
// with parameters, ending in M or m), focus reports (ESC [ I, ESC [ O), and the command strings
// OSC, DCS, APC, PM and SOS (ESC ], ESC P, ESC _, ESC ^, ESC X ... ended by BEL or ESC \).
// Delete (127), which a terminal's Backspace sends, becomes 8 as on a PC.
class KeyDecoder {
 public:
  // With `lf_is_enter`, line feed counts as Enter (13): for keys read from a pipe or file.
  explicit KeyDecoder(bool lf_is_enter = false) : lf_is_enter_(lf_is_enter) {}

  void feed(std::string_view bytes) { buf_ += bytes; }
  // The next whole key. An escape sequence that has only begun is left waiting unless
  // `settled` (no more bytes came within the short wait): then a lone ESC is the Escape key
  // and a cut-off sequence some other special key.
  std::optional<Key> next(bool settled);
  bool empty() const { return buf_.empty(); }

 private:
  Key take(size_t length, int code);
  // The length of the report at the front of the buffer: 0 when there is none, npos when one
  // has begun and the rest of it may still come.
  size_t report_length(bool settled) const;
  std::optional<Key> control_sequence(bool settled);

  std::string buf_;
  bool lf_is_enter_;
};

}  // namespace dvs
