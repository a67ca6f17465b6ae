// The local 80x25 PC text screen as a model of cells. Rows 1-24 scroll; row 25 is the
// status row and only changes through write_status. Up to two views (the console's terminal and
// a watcher's) may mirror it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvs {

constexpr int screen_cols = 80;
constexpr int screen_rows = 25;
constexpr int scroll_rows = 24;

struct Cell {
  uint8_t ch = ' ';        // code page 437
  uint8_t colour = 7;      // PC colour 0-15, plus 16 when blinking
  uint8_t background = 0;  // PC colour 0-7
  bool operator==(const Cell&) const = default;
};

// What a mirror of the screen is told. Rows and columns are 1-based.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  virtual void put(int row, int col, std::string_view cp437, uint8_t colour, uint8_t bg) = 0;
  virtual void scroll_up() = 0;  // rows 1-24 move up one row; row 24 becomes blank
  virtual void cursor(int row, int col) = 0;
  virtual void bell() = 0;
  virtual void flush() = 0;
};

class Screen {
 public:
  Screen();
  // The views are tied to one screen.
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Writes bytes at the cursor in the current colour. Carriage return goes to column 1, line
  // feed to the next row, character 29 moves one column left, character 7 rings the bell;
  // everything else is a glyph. Text wraps after column 80 and scrolls rows 1-24.
  void write(std::string_view bytes);
  void newline();  // carriage return and line feed
  void set_colour(int colour, int background);
  int colour() const { return colour_; }
  int background() const { return background_; }
  void move_cursor(int row, int col);
  int row() const { return row_; }
  // The cursor column as a PC reports it: 81 after a full row of 80 that has not wrapped yet.
  int column() const { return col_; }
  // Writes on the status row without moving the cursor or changing the current colour.
  void write_status(int col, std::string_view cp437, int colour, int background);

  const Cell& cell(int row, int col) const { return line(row)[col - 1]; }
  std::string row_text(int row) const;  // the 80 characters of a row, trailing blanks kept
  int bells() const { return bells_; }
  void clear();

  // The mirrors that follow the screen: the console's own terminal and a watcher's. Either
  // slot may be empty; with both empty the screen is kept in memory only.
  enum class ViewSlot { console, watcher };
  void set_view(ScreenView* view, ViewSlot slot = ViewSlot::console);

 private:
  // Runs `call` on each view there is; only reached when there is one. No view class is
  // defined beside the screen, so the calls stay plain virtual calls and write() stays small.
  template <class Call>
  void each_view(Call&& call) {
    for (ScreenView* view : views_)
      if (view) call(*view);
  }

  void line_feed();
  void sync_cursor();

  using Row = std::array<Cell, screen_cols>;
  // Rows 1-24 are a ring starting at top_, so scrolling moves no cells; row 25 stays put.
  Row& line(int row) {
    return cells_[row == screen_rows ? row - 1 : (top_ + row - 1) % scroll_rows];
  }
  const Row& line(int row) const {
    return cells_[row == screen_rows ? row - 1 : (top_ + row - 1) % scroll_rows];
  }

  std::array<Row, screen_rows> cells_{};
  int top_ = 0;
  int row_ = 1, col_ = 1;
  int colour_ = 7, background_ = 0;
  int bells_ = 0;
  ScreenView* views_[2] = {nullptr, nullptr};
  bool viewed_ = false;  // some view is there
};

}  // namespace dvs
