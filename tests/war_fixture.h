// Small looks at the fake machine shared by the war's tests.
#pragma once

#include <string>
#include <vector>

#include "host/output.h"
#include "host/sound.h"
#include "tests/fixture.h"

namespace dvs::testing {

// The PC colour a text was written in, as the screen keeps it: bright adds 8, blinking 16.
inline int pc_colour(int colour, bool bright = false, bool blink = false) {
  return local_colour_of(colour) + (bright ? 8 : 0) + (blink ? 16 : 0);
}

class WarTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    visit().sound.local_sound = true;
  }

  int count_tune(int n) {
    int c = 0;
    for (int t : tune_numbers()) c += t == n;
    return c;
  }

  // The row (1-24) of the last screen line containing the text, 0 when none does.
  int row_of(const std::string& text) {
    for (int r = 24; r >= 1; --r)
      if (screen().row_text(r).find(text) != std::string::npos) return r;
    return 0;
  }
  // The colour of the text's first character on the screen (its last showing), -1 if absent.
  int colour_of(const std::string& text) {
    int r = row_of(text);
    if (!r) return -1;
    int col = static_cast<int>(screen().row_text(r).find(text)) + 1;
    return screen().cell(r, col).colour;
  }
  std::string row_trimmed(int r) {
    std::string row = screen().row_text(r);
    size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? "" : row.substr(0, end + 1);
  }
};

}  // namespace dvs::testing
