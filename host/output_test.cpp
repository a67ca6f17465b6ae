#include "host/output.h"

#include "host/control.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

class Output : public DoorTest {};

TEST_F(Output, ColourSequencesSentToTheCaller) {
  struct Case {
    int colour;
    bool bright, blink;
    const char* sequence;
  };
  const Case cases[] = {
      {2, false, false, "\x1b[0;32;40m"},   {3, true, false, "\x1b[0;33;40;1m"},
      {1, true, true, "\x1b[0;31;40;5;1m"}, {6, false, true, "\x1b[0;36;40;5m"},
      {0, false, false, "\x1b[0;33;40m"},
  };
  for (const Case& c : cases) {
    remote();
    visit().out.text_colour = c.colour;
    visit().out.bright = c.bright;
    visit().out.blink = c.blink;
    print_prompt("x");
    EXPECT_EQ(sent(), std::string(c.sequence) + "x") << "colour " << c.colour;
  }
  EXPECT_EQ(visit().out.text_colour, 3);  // black is shown, and kept, as yellow
}

TEST_F(Output, PlainColourIsSentOnlyWhenItChanges) {
  remote();
  visit().out.text_colour = 2;
  print_line("a");
  print_line("b");
  visit().out.bright = true;
  print_line("c");
  print_line("d");
  EXPECT_EQ(sent(),
            "\x1b[0;32;40ma\r\nb\r\n"
            "\x1b[0;32;40;1mc\r\n"
            "\x1b[0;32;40md\r\n");
  EXPECT_FALSE(visit().out.bright);
}

TEST_F(Output, LocalColoursFollowThePcTable) {
  struct Case {
    int colour;
    bool bright, blink;
    int local;
  };
  const Case cases[] = {{1, false, false, 4}, {3, false, false, 6}, {3, true, false, 14},
                        {4, true, false, 9},  {6, true, true, 27},  {7, false, false, 7}};
  for (const Case& c : cases) {
    visit().out.text_colour = c.colour;
    visit().out.bright = c.bright;
    visit().out.blink = c.blink;
    print_prompt("Z");
    const Cell& cell = screen().cell(screen().row(), screen().column() - 1);
    EXPECT_EQ(cell.colour, c.local) << "colour " << c.colour;
    EXPECT_EQ(cell.background, 0);
  }
}

TEST_F(Output, ColourOffSendsNoEscapeAndKeepsOneShots) {
  remote();
  visit().run.colour_on = false;
  visit().out.text_colour = 1;
  visit().out.bright = true;
  print_line("plain");
  print_prompt("p");
  print_field("f", 3);
  EXPECT_EQ(sent().find('\x1b'), std::string::npos);
  EXPECT_TRUE(visit().out.bright);
}

TEST_F(Output, LocalModeSendsNothingButStillRefreshesTheTime) {
  visit().run.end_time = clock().seconds() + 600;
  print_line("hello");
  EXPECT_TRUE(screen_shows("hello"));
  EXPECT_EQ(visit().run.time_left, " 10:00  ");
  EXPECT_EQ(screen().row_text(25).substr(71, 8), " 10:00  ");
}

TEST_F(Output, FieldsAndCentring) {
  remote();
  visit().run.colour_on = false;
  print_field("Score", 8);
  print_field("abcdefghijklmnopqrstuvwxyz1234", 27);
  EXPECT_EQ(sent(), "Score   abcdefghijklmnopqrstuvwxyz1");
  line().sent.clear();
  print_centred("Hello   ");
  EXPECT_EQ(sent(), std::string(36, ' ') + "Hello\r\n");  // (78 - 5) / 2 = 36.5: the smaller
  line().sent.clear();
  std::string wide(80, 'w');
  print_centred(wide);
  EXPECT_EQ(sent(), wide + "\r\n");
  line().sent.clear();
  print_centred("");
  EXPECT_EQ(sent(), "\r\n");
}

TEST_F(Output, CarrierLostStopsTheRemotePartOfALine) {
  remote();
  visit().run.colour_on = false;
  line().carrier_drop_at = 0;
  print_line("gone");
  EXPECT_EQ(sent(), "");
  EXPECT_TRUE(visit().run.local_mode);
  EXPECT_TRUE(visit().in.carrier_lost);
  EXPECT_TRUE(screen_shows("(**CARRIER DROPPED**) Returning to bbs!"));
}

TEST_F(Output, NumberText) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {250, " 250"},
      {-3, "-3"},
      {0, " 0"},
      {-0.0, " 0"},
      {2.5, " 2.5"},
      {0.5, " .5"},
      {-0.25, "-.25"},
      {11.11111f, " 11.11111"},
      {9999999, " 9999999"},
      {12345678, " 1.234568E+07"},
      {1e7, " 1E+07"},
      {100000, " 100000"},
      {17500, " 17500"},
      {0.001, " .001"},
      {1.0f / 3, " .3333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.value), c.text) << c.value;
  EXPECT_EQ(number(123456789012.0, 16), " 123456789012");
}

TEST_F(Output, TextCase) {
  struct Case {
    const char* in;
    const char* proper;
  };
  const Case cases[] = {
      {"  jOHN   o'REILLY-smith  ", "John O'reilly-Smith"},
      {" kim ", "Kim"},
      {"o'neil mcrae", "O'neil Mcrae"},
      {"   ", ""},
      {"", ""},
      {"lORD   bEN", "Lord Ben"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    proper_case(s);
    EXPECT_EQ(s, c.proper) << '"' << c.in << '"';
  }
  std::string u = "a`{z\x7f";
  upper_case(u);
  EXPECT_EQ(u, "A@[Z\x5f");
}

TEST_F(Output, NumericValueOfAnswers) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"12", 12}, {"2.5", 2.5},    {"ABC", 0}, {"  7x", 7},
                        {"-4", -4}, {"1.2.3", 1.2f}, {"", 0},    {"+3", 3}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(value_of(c.text), c.value) << c.text;
}

// A caller who stops reading: each send waits its bound and is tried again while the
// carrier, the time limit and the ending signals are still watched.
TEST_F(Output, ACallerWhoTakesNothingHoldsNoSendForEver) {
  remote();
  visit().run.colour_on = false;
  double start = clock().seconds();
  line().sends_refused = 3;
  print_line("Hello");
  EXPECT_EQ(sent(), "Hello\r\n");
  EXPECT_GE(clock().seconds() - start, 30);

  // He never reads again: the time limit ends the visit, and its message does not wait.
  line().sends_refused = 1000000;
  visit().run.end_time = clock().seconds() + 65;
  EXPECT_THROW(print_line("Still there?"), ProgramEnd);
  EXPECT_TRUE(screen_shows(" *** !!! TIME LIMIT EXCEEDED !!! ***"));
  EXPECT_LT(clock().seconds() - start, 30 + 65 + 30);

  // Or he hangs up while the door waits on him: the carrier check ends the waiting.
  remote();
  visit().run.colour_on = false;
  line().sends_refused = 1000000;
  line().carrier_drop_at = clock().seconds() + 25;
  print_line("Anybody?");
  EXPECT_TRUE(visit().in.carrier_lost);
  EXPECT_TRUE(visit().run.local_mode);
  EXPECT_TRUE(screen_shows("(**CARRIER DROPPED**) Returning to bbs!"));
}

// The sysop is not kept waiting on a caller who reads nothing: F5 ends the door at once, F4
// switches the speaker, and what else he types is kept for the next read. A door that tried the
// send again without taking his keys would spin; the fake line stops it within moments.
TEST_F(Output, TheSysopsKeysAreTakenWhileASendWaitsOnTheCaller) {
  remote();
  visit().run.colour_on = false;
  double start = clock().absolute;
  line().sends_refused = 1000000;
  keyboard().script.at_keys(start + 3, {keys::f4, 'x'});
  keyboard().script.at_keys(start + 25, {keys::f5});
  EXPECT_THROW(print_line("Anybody?"), ProgramEnd);
  EXPECT_NEAR(clock().absolute - start, 25, 0.01);
  EXPECT_TRUE(visit().sound.local_sound);
  EXPECT_EQ(visit().in.held_keys, std::deque<int>{'x'});
}

}  // namespace
}  // namespace dvs::testing
