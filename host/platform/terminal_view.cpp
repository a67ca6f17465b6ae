/*
 * Turns screen output into terminal bytes by gathering escape sequences and UTF-8 glyphs in one
 * buffer, which flush hands to the sink in a single piece. The view remembers the terminal's
 * cursor and colours, so drawing sends a move or colour sequence just when they differ. That holds
 * as long as nothing else writes to the terminal; start must come first, since it forces both to a
 * known state.
 */
#include "host/platform/terminal_view.h"

#include <cerrno>
#include <string>

namespace dvs {

namespace {

// Code page 437 as a PC draws it, in UTF-8.
constexpr const char* cp437[256] = {
    " ", "☺", "☻",  "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪", "♫", "☼",  //
    "►", "◄", "↕",  "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟",  "↔", "▲", "▼",  //
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",",  "-", ".", "/",  //
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<",  "=", ">", "?",  //
    "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O",  //
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  //
    "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",  "m", "n", "o",  //
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}", "~", "⌂",  //
    "Ç", "ü", "é",  "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î",  "ì", "Ä", "Å",  //
    "É", "æ", "Æ",  "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£",  "¥", "₧", "ƒ",  //
    "á", "í", "ó",  "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼",  "¡", "«", "»",  //
    "░", "▒", "▓",  "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝",  "╜", "╛", "┐",  //
    "└", "┴", "┬",  "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠",  "═", "╬", "╧",  //
    "╨", "╤", "╥",  "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄",  "▌", "▐", "▀",  //
    "α", "ß", "Γ",  "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",  "φ", "ε", "∩",  //
    "≡", "±", "≥",  "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ",  "²", "■", "\u00a0"};

// PC colour order (blue first) to ANSI order (red first).
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// The view points at a string literal, so it stays valid for the whole run, and a byte cannot
// index past the 256 entries.
std::string_view cp437_glyph(uint8_t c) {
  return cp437[c];
}

// The leading 0 clears bold and blink left by the previous colour. Colour 30 on 0 gives 1 (bit 8),
// 5 (bit 16), then 30 & 7 = 6, which maps to 3: "0;1;5;33;40".
std::string sgr_of(int colour, int background) {
  std::string s = "\x1b[0;";
  if (colour & 8) s += "1;";
  if (colour & 16) s += "5;";
  s += '3';
  s += static_cast<char>('0' + ansi_of_pc[colour & 7]);
  s += ";4";
  s += static_cast<char>('0' + ansi_of_pc[background & 7]);
  s += 'm';
  return s;
}

std::string plain_text(const Screen& screen) {
  int first = 0, last = 0;
  for (int r = 1; r <= scroll_rows; ++r) {
    if (screen.row_text(r).find_first_not_of(' ') == std::string::npos) continue;
    if (!first) first = r;
    last = r;
  }
  std::string text;
  // A first of 0 means no row held text, and the result stays empty.
  for (int r = first; first && r <= last; ++r) {
    std::string row = screen.row_text(r);
    // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased and just its line end remains.
    row.erase(row.find_last_not_of(' ') + 1);
    for (char c : row) text += cp437_glyph(static_cast<uint8_t>(c));
    text += "\r\n";
  }
  return text;
}

void TerminalView::start(const Screen& screen) {
  buf_ += "\x1b[?1049h";
  // Forgetting the colours makes the next call send its sequence, so the clear below fills with
  // black even on a redraw.
  colour_ = background_ = -1;
  set_colour(7, 0);
  // DECSTBM puts the cursor at the top left.
  buf_ += "\x1b[2J\x1b[1;24r";
  row_ = col_ = 1;
  const Cell blank{};
  for (int r = 1; r <= screen_rows; ++r) {
    for (int c = 1; c <= screen_cols; ++c) {
      const Cell& cell = screen.cell(r, c);
      if (cell == blank) continue;
      put(r, c, std::string_view(reinterpret_cast<const char*>(&cell.ch), 1), cell.colour,
          cell.background);
    }
  }
  // The model's column can lie past the last one after a full row; the terminal has no such
  // position.
  cursor(screen.row(), screen.column() > screen_cols ? screen_cols : screen.column());
  flush();
}

void TerminalView::move_to(int row, int col) {
  if (row == row_ && col == col_) return;
  buf_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  row_ = row;
  col_ = col;
}

void TerminalView::set_colour(int colour, int background) {
  if (colour == colour_ && background == background_) return;
  buf_ += sgr_of(colour, background);
  colour_ = colour;
  background_ = background;
}

void TerminalView::put(int row, int col, std::string_view text, uint8_t colour, uint8_t bg) {
  if (text.empty()) return;
  move_to(row, col);
  set_colour(colour, bg);
  for (char c : text) buf_ += cp437_glyph(static_cast<uint8_t>(c));
  // One input byte fills one column, however long its UTF-8 form. Two bytes at column 79 give 81,
  // past the edge.
  col_ += static_cast<int>(text.size());
  // After the last column terminals differ (a pending wrap): place the cursor afresh next time.
  if (col_ > screen_cols) row_ = col_ = 0;
}

void TerminalView::scroll_up() {
  // The new bottom row takes the current background on most terminals: make that black.
  set_colour(7, 0);
  // Above the margin an index would merely move the cursor down. At the margin the cursor stays
  // put, so row_ and col_ remain right.
  move_to(scroll_rows, 1);
  buf_ +=
      "\x1b"
      "D";  // index: at the bottom margin the region moves up one row
}

// Just noted here; flush moves the cursor after all drawing, so a status row write ends with it
// back in place.
void TerminalView::cursor(int row, int col) {
  want_row_ = row;
  want_col_ = col;
}

void TerminalView::bell() {
  buf_ += '\a';
}

void TerminalView::flush() {
  move_to(want_row_, want_col_);
  std::string bytes;
  // The buffer is emptied before the sink runs, so bytes are not sent twice if the sink throws.
  bytes.swap(buf_);
  sink_(bytes);
}

}  // namespace dvs
