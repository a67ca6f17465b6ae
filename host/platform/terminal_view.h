// Mirrors the 80x25 screen model on an ANSI terminal: rows 1-24 are the terminal's scroll
// region, row 25 the status row below it, PC colours as SGR and code page 437 as UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/platform/screen.h"

namespace dvs {

// The UTF-8 text of the glyph a PC shows for a code page 437 byte (control codes included,
// since the screen only ever hands over glyphs; 0 is drawn as a blank).
std::string_view cp437_glyph(uint8_t c);

// The SGR sequence for a PC colour (0-15, plus 16 for blinking) on a background (0-7).
std::string sgr_of(int colour, int background);

// What the terminal must be sent to be put back as it was found: plain colours, the whole
// screen scrolling, the cursor shown, the normal screen.
constexpr std::string_view terminal_restore = "\x1b[0m\x1b[r\x1b[?25h\x1b[?1049l";

// Rows 1-24 from the first to the last that holds any text, as plain UTF-8 lines ended by
// carriage return and line feed, without trailing blanks or colours: what is left on a
// terminal when the program ends.
std::string plain_text(const Screen& screen);

class TerminalView : public ScreenView {
 public:
  // `sink` is handed the bytes of every flush (possibly none) and must take them all.
  explicit TerminalView(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}

  // Enters the alternate screen, clears it, sets the scroll region and draws the model.
  void start(const Screen& screen);

  void put(int row, int col, std::string_view cp437, uint8_t colour, uint8_t bg) override;
  void scroll_up() override;
  void cursor(int row, int col) override;
  void bell() override;
  void flush() override;

 private:
  void move_to(int row, int col);
  void set_colour(int colour, int background);

  std::function<void(std::string_view)> sink_;
  std::string buf_;
  int row_ = 0, col_ = 0;  // where the terminal's cursor is; 0 when not known
  int want_row_ = 1, want_col_ = 1;
  int colour_ = -1, background_ = -1;  // the terminal's current SGR; -1 when not known
};

}  // namespace dvs
