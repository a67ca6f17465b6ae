/*
 * Checks which side a tune reaches: sent() holds the bytes for the caller and tunes() the texts
 * played on the local speaker. A test picks remote or local mode, sets the switches on the visit,
 * plays, then compares both sides.
 */
#include "host/sound.h"

#include <string>
#include <vector>

#include "tests/fixture.h"

namespace dvs::testing {
namespace {

class Sound : public DoorTest {};

TEST_F(Sound, TuneFourGoesToTheCallerAsAnsiMusic) {
  remote();
  visit().sound.ansi_sound = true;
  play_tune(4);
  // The tune's text travels between ESC [ and the closing byte 0x0E.
  EXPECT_EQ(sent(), std::string("\x1b[MFO1T128L64CEB\x0e"));
  // local_sound is not touched here, so the silence also rests on that switch starting off.
  EXPECT_TRUE(tunes().empty());
}

TEST_F(Sound, SwitchesDecideWhereATunePlays) {
  struct Case {
    bool remote, ansi, local;
    bool sent, heard;
  } cases[] = {
      {true, true, false, true, false},    // caller only
      {true, false, true, false, true},    // sysop only
      {true, true, true, true, true},      // both, independently
      {true, false, false, false, false},  // neither
      {false, true, false, false, false},  // local mode: no line to send to
      {false, true, true, false, true},    // local mode: the speaker alone sounds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "remote " << c.remote << " ansi " << c.ansi << " local " << c.local);
    // Set up anew for every case, so that what an earlier case sent or played does not count in
    // this one.
    if (c.remote)
      remote();
    else
      install(false);
    visit().sound.ansi_sound = c.ansi;
    visit().sound.local_sound = c.local;
    play_tune(10);
    // The second play must arrive whole after the first, neither dropped nor merged with it.
    play_tune(10);
    EXPECT_EQ(sent(),
              c.sent ? std::string("\x1b[MFT80O5L64FP64CFP64F\x0e\x1b[MFT80O5L64FP64CFP64F\x0e")
                     : std::string());
    EXPECT_EQ(tunes(), c.heard ? std::vector<std::string>(2, "MFT80O5L64FP64CFP64F")
                               : std::vector<std::string>());
  }
}

TEST_F(Sound, NumbersOutsideOneToTenDoNothing) {
  remote();
  visit().sound.ansi_sound = true;
  visit().sound.local_sound = true;
  // 0 and 11 are the nearest numbers outside the range. Both switches are on, so the silence can
  // only come from the number.
  for (int n : {0, 11, -1, 100}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(tune_text(n).empty());
    play_tune(n);
  }
  EXPECT_EQ(sent(), "");
  EXPECT_TRUE(tunes().empty());
}

}  // namespace
}  // namespace dvs::testing
