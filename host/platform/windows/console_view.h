// The local screen drawn on a Windows console with the console's own calls: the model's cells
// written whole into a screen buffer of 80 by 25 (WriteConsoleOutputW) and the cursor placed.
// No escape sequence is involved, so no console (wine's included) can draw it wrong.
#pragma once

#include <array>

#include "host/platform/screen.h"
#include "host/platform/windows/win.h"

namespace dvs {

class ConsoleView : public ScreenView {
 public:
  explicit ConsoleView(HANDLE buffer) : buffer_(buffer) {}

  // Draws the whole screen as the model holds it.
  void start(const Screen& screen);

  void put(int row, int col, std::string_view cp437, uint8_t colour, uint8_t bg) override;
  void scroll_up() override;
  void cursor(int row, int col) override;
  void bell() override;
  void flush() override;

 private:
  void mark(int first_row, int last_row);

  HANDLE buffer_;
  std::array<std::array<CHAR_INFO, screen_cols>, screen_rows> cells_{};
  int dirty_first_ = screen_rows + 1, dirty_last_ = 0;  // rows to write at the next flush
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_moved_ = true;
};

// The UTF-16 character a PC shows for a code page 437 byte.
wchar_t cp437_character(uint8_t c);

}  // namespace dvs
