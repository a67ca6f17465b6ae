/*
 * Keeps the screen as an array of console cells and copies it to a console buffer in batches.
 * Drawing calls change only the array, widening one span of dirty rows or noting a moved cursor;
 * flush then writes that span in one call and places the cursor. The bell alone acts at once.
 * start fills every cell from the model and flushes, giving the later partial updates a full
 * picture to change.
 */
#include "host/platform/windows/console_view.h"

#include <algorithm>
#include <string>

#include "host/platform/terminal_view.h"

namespace dvs {

namespace {

// A PC colour and background as a console's attribute: both use the CGA's bits (blue 1, green
// 2, red 4, bright 8). A console cannot blink: blinking text shows steady.
WORD attribute_of(uint8_t colour, uint8_t background) {
  // Colour 14 on background 1 gives 0x1E; the masks keep either value out of the other's bits.
  return static_cast<WORD>((colour & 15) | ((background & 7) << 4));
}

CHAR_INFO blank() {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = L' ';
  cell.Attributes = attribute_of(7, 0);
  return cell;
}

}  // namespace

wchar_t cp437_character(uint8_t c) {
  static const std::array<wchar_t, 256> table = [] {
    std::array<wchar_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::wstring w = windows::wide(std::string(cp437_glyph(static_cast<uint8_t>(b))));
      // A cell holds one UTF-16 unit, so a glyph that converts to none or several becomes '?'.
      t[static_cast<size_t>(b)] = w.size() == 1 ? w[0] : L'?';
    }
    return t;
  }();
  return table[c];
}

void ConsoleView::mark(int first_row, int last_row) {
  dirty_first_ = std::min(dirty_first_, first_row);
  dirty_last_ = std::max(dirty_last_, last_row);
}

void ConsoleView::start(const Screen& screen) {
  for (int row = 1; row <= screen_rows; ++row) {
    for (int col = 1; col <= screen_cols; ++col) {
      const Cell& cell = screen.cell(row, col);
      CHAR_INFO& to = cells_[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
      to.Char.UnicodeChar = cp437_character(cell.ch);
      to.Attributes = attribute_of(cell.colour, cell.background);
    }
  }
  cursor_row_ = screen.row();
  cursor_col_ = std::min(screen.column(), screen_cols);
  cursor_moved_ = true;
  mark(1, screen_rows);
  flush();
}

void ConsoleView::put(int row, int col, std::string_view cp437, uint8_t colour, uint8_t bg) {
  if (row < 1 || row > screen_rows) return;
  auto& line = cells_[static_cast<size_t>(row - 1)];
  for (unsigned char c : cp437) {
    if (col >= 1 && col <= screen_cols) {
      CHAR_INFO& to = line[static_cast<size_t>(col - 1)];
      to.Char.UnicodeChar = cp437_character(c);
      to.Attributes = attribute_of(colour, bg);
    }
    // Clipped characters still advance the column: text put at column -1 shows from its third
    // character.
    ++col;
  }
  mark(row, row);
}

void ConsoleView::scroll_up() {
  // Rows below scroll_rows stay where they are.
  std::move(cells_.begin() + 1, cells_.begin() + scroll_rows, cells_.begin());
  cells_[scroll_rows - 1].fill(blank());
  mark(1, scroll_rows);
}

void ConsoleView::cursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = std::min(col, screen_cols);
  cursor_moved_ = true;
}

void ConsoleView::bell() {
  MessageBeep(0xFFFFFFFF);
}

void ConsoleView::flush() {
  if (dirty_first_ <= dirty_last_) {
    COORD size{screen_cols, screen_rows};
    COORD from{0, static_cast<SHORT>(dirty_first_ - 1)};
    SMALL_RECT region{0, static_cast<SHORT>(dirty_first_ - 1), screen_cols - 1,
                      static_cast<SHORT>(dirty_last_ - 1)};
    WriteConsoleOutputW(buffer_, &cells_[0][0], size, from, &region);
    // An empty span again (first beyond last), from which the next mark's min and max give exactly
    // its own rows.
    dirty_first_ = screen_rows + 1;
    dirty_last_ = 0;
  }
  if (cursor_moved_) {
    SetConsoleCursorPosition(buffer_, COORD{static_cast<SHORT>(cursor_col_ - 1),
                                            static_cast<SHORT>(cursor_row_ - 1)});
    cursor_moved_ = false;
  }
}

}  // namespace dvs
