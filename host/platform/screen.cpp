/*
 * Turns written bytes into cells and cursor moves and mirrors them to the attached views. Rows are
 * reached through line(), which maps them onto a ring, so a scroll only advances top_ and blanks
 * one row. The cells are kept up to date even with no view. The column may rest at 81 after a full
 * row; the wrap then waits for the next glyph.
 */
#include "host/platform/screen.h"

namespace dvs {

Screen::Screen() {
  clear();
}

void Screen::clear() {
  for (auto& r : cells_) r.fill(Cell{});
  top_ = 0;
  row_ = col_ = 1;
  colour_ = 7;
  background_ = 0;
}

// A newly attached view is not sent what is already on the screen; it hears only of later changes.
void Screen::set_view(ScreenView* view, ViewSlot slot) {
  views_[slot == ViewSlot::console ? 0 : 1] = view;
  viewed_ = views_[0] || views_[1];
}

void Screen::set_colour(int colour, int background) {
  colour_ = colour & 31;
  background_ = background & 7;
}

void Screen::line_feed() {
  if (row_ < scroll_rows) {
    ++row_;
    return;
  }
  // With top_ going from 0 to 1, row 24 maps to (1 + 23) % 24 = 0, the old row 1, so its cells
  // must be blanked before reuse.
  top_ = (top_ + 1) % scroll_rows;
  line(scroll_rows).fill(Cell{});
  if (viewed_) each_view([](ScreenView& v) { v.scroll_up(); });
}

void Screen::sync_cursor() {
  if (viewed_) {
    int col = col_ > screen_cols ? screen_cols : col_;
    each_view([&](ScreenView& v) { v.cursor(row_, col); });
  }
}

void Screen::write(std::string_view bytes) {
  // Runs of glyphs go to the view in one piece.
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c == 13) {
      col_ = 1;
      ++i;
      sync_cursor();
      continue;
    }
    if (c == 10) {
      // At column 81 the line feed also serves as the pending wrap, so a full row and a line feed
      // move down one row, not two.
      if (col_ > screen_cols) col_ = 1;
      line_feed();
      ++i;
      sync_cursor();
      continue;
    }
    if (c == 29) {
      if (col_ > 1) --col_;
      ++i;
      sync_cursor();
      continue;
    }
    if (c == 7) {
      ++bells_;
      if (viewed_) each_view([](ScreenView& v) { v.bell(); });
      ++i;
      continue;
    }
    // A run of glyphs; it goes to the view in pieces that each stay on one row.
    size_t j = i;
    // Moves i up to j even without a view, which is what lets the outer loop advance.
    auto emit = [&](int row, int col) {
      if (j > i && viewed_) {
        std::string_view run = bytes.substr(i, j - i);
        each_view([&](ScreenView& v) { v.put(row, col, run, colour_, background_); });
      }
      i = j;
    };
    if (col_ > screen_cols) {
      col_ = 1;
      line_feed();
    }
    int start_row = row_, start_col = col_;
    const Cell blank{' ', static_cast<uint8_t>(colour_), static_cast<uint8_t>(background_)};
    Row* cells = &line(row_);
    while (j < bytes.size()) {
      uint8_t d = static_cast<uint8_t>(bytes[j]);
      // These must be the bytes handled above; another one here would leave j at i and the loop
      // would not end.
      if (d == 13 || d == 10 || d == 29 || d == 7) break;
      if (col_ > screen_cols) {
        // The finished piece goes out before the scroll, or the view would put it on a row already
        // moved. From row 1, column 78, 85 glyphs go out as 3, 80 and 2.
        emit(start_row, start_col);
        col_ = 1;
        line_feed();
        start_row = row_;
        start_col = 1;
        cells = &line(row_);
      }
      Cell& cell = (*cells)[col_ - 1];
      cell = blank;
      cell.ch = d;
      ++col_;
      ++j;
    }
    emit(start_row, start_col);
    sync_cursor();
  }
  if (viewed_) each_view([](ScreenView& v) { v.flush(); });
}

void Screen::newline() {
  col_ = 1;
  line_feed();
  sync_cursor();
  if (viewed_) each_view([](ScreenView& v) { v.flush(); });
}

void Screen::move_cursor(int row, int col) {
  row_ = row < 1 ? 1 : (row > screen_rows ? screen_rows : row);
  col_ = col < 1 ? 1 : (col > screen_cols ? screen_cols : col);
  sync_cursor();
  if (viewed_) each_view([](ScreenView& v) { v.flush(); });
}

void Screen::write_status(int col, std::string_view cp437, int colour, int background) {
  for (size_t k = 0; k < cp437.size() && col + static_cast<int>(k) <= screen_cols; ++k) {
    line(screen_rows)[col - 1 + k] =
        Cell{static_cast<uint8_t>(cp437[k]), static_cast<uint8_t>(colour & 31),
             static_cast<uint8_t>(background & 7)};
  }
  if (viewed_) {
    // From column 70 at most 11 bytes fit; past column 81 the max stops a negative count from
    // becoming a huge size.
    std::string_view part = cp437.substr(0, std::max(0, screen_cols - col + 1));
    each_view([&](ScreenView& v) { v.put(screen_rows, col, part, colour & 31, background & 7); });
    sync_cursor();
    each_view([](ScreenView& v) { v.flush(); });
  }
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (const Cell& c : line(row)) s += static_cast<char>(c.ch);
  return s;
}

}  // namespace dvs
