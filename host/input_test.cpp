#include "host/input.h"

#include "host/control.h"
#include "host/error_trap.h"
#include "host/game_hooks.h"
#include "host/output.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

class Input : public DoorTest {
 protected:
  // Runs `read` expecting the program to end; returns the caller's bytes after the start.
  template <typename F>
  void expect_program_end(F read) {
    fake->end_when_script_ends = false;
    EXPECT_THROW(read(), ProgramEnd);
  }
};

TEST_F(Input, SemicolonsQueueTheNextAnswers) {
  keyboard().script.answer("100;50;Y\r");
  EXPECT_EQ(read_line(), "100");
  EXPECT_EQ(visit().in.type_ahead, "50\rY\r");
  EXPECT_EQ(read_line(), "50");
  EXPECT_EQ(read_line(), "Y");
  EXPECT_TRUE(screen_shows("50"));

  keyboard().script.answer(";\r");
  EXPECT_EQ(read_line(), "");
  EXPECT_EQ(read_line(), "");  // at once, from the queue
  EXPECT_TRUE(visit().in.type_ahead.empty());
}

TEST_F(Input, SlashKeepsALineForCtrlR) {
  keyboard().script.answer("250/\r");
  EXPECT_EQ(read_line(), "250");
  keyboard().script.answer("\x12");
  EXPECT_EQ(read_line(), "250");
  // A recalled line with semicolons is split again.
  keyboard().script.answer("1;2/\r");
  EXPECT_EQ(read_line(), "1");
  EXPECT_EQ(read_line(), "2");
  keyboard().script.answer("\x12");
  EXPECT_EQ(read_line(), "1");
  EXPECT_EQ(read_line(), "2");
}

TEST_F(Input, EditingAndEcho) {
  remote();
  visit().run.colour_on = false;
  line().script.answer(
      std::string("\bab\bc\x7f\x7f\x01"
                  "d\r"));
  EXPECT_EQ(read_line(), "d");
  // Backspace on an empty line echoes nothing; Delete, which today's terminals send for
  // Backspace, erases as Backspace does, and never stands in the line.
  EXPECT_EQ(sent(), "ab\b \bc\b \b\b \bd\r\n");
}

TEST_F(Input, LocalSpecialKeysAndTooLongLinesAreIgnored) {
  // F4 is the sysop's: it switches his speaker and never reaches the line.
  keyboard().script.answer_keys({'a', keys::other_special, keys::f4, 'b', 13});
  EXPECT_EQ(read_line(), "ab");
  EXPECT_TRUE(visit().sound.local_sound);
  keyboard().script.answer(std::string(300, 'x') + "\r");
  EXPECT_EQ(read_line(), std::string(max_input_line, 'x'));
}

TEST_F(Input, TypeAheadIsBounded) {
  std::string answer = "1";
  for (int i = 0; i < 200; ++i) answer += ";22";
  for (int i = 0; i < 5; ++i) {
    keyboard().script.answer(answer + "\r");
    read_line();
  }
  EXPECT_LE(visit().in.type_ahead.size(), max_type_ahead);
  EXPECT_EQ(visit().in.type_ahead.back(), '\r');
}

TEST_F(Input, ReadNumber) {
  struct Case {
    const char* typed;
    const char* result;
  };
  const Case cases[] = {{"2e3\r", ""}, {"  12  \r", "12"}, {"abc\r", "ABC"}, {"m\r", "M"}};
  for (const Case& c : cases) {
    keyboard().script.answer(c.typed);
    EXPECT_EQ(read_number(), c.result) << c.typed;
  }
}

TEST_F(Input, ReadKey) {
  remote();
  visit().run.colour_on = false;
  line().script.answer("{");
  line().script.answer("\x05y");
  EXPECT_EQ(read_key(), "Y");
  line().script.answer("\r");
  EXPECT_EQ(read_key(), "");
  line().script.answer("`");
  EXPECT_EQ(read_key(), "@");
  EXPECT_EQ(sent(), "Y\r\n\r\n@\r\n");
}

TEST_F(Input, AskYesNoRepeatsInBright) {
  remote();
  visit().in.yes_no_prompt = "OK? ";
  visit().out.text_colour = 2;
  line().script.answer("x");
  line().script.answer("n");
  EXPECT_EQ(ask_yes_no(), "N");
  EXPECT_EQ(sent(), "\x1b[0;32;40mOK? X\r\n\x1b[0;32;40;1mOK? \x1b[0;32;40mN\r\n");
  line().script.answer("\r");
  EXPECT_EQ(ask_yes_no(), "");
}

TEST_F(Input, WaitKeyEndsByItselfAfter33Seconds) {
  fake->end_when_script_ends = false;
  remote();
  fake->end_when_script_ends = false;
  visit().out.text_colour = 5;
  double start = clock().absolute;
  wait_key();
  EXPECT_NEAR(clock().absolute - start, 33, 1);
  EXPECT_EQ(visit().out.text_colour, 5);
  EXPECT_EQ(sent_text(), "*[ Press any Key ]*\r" + std::string(19, ' ') + "\r");
}

TEST_F(Input, PauseEndsOnAKeyAndUsesItUp) {
  keyboard().script.at(clock().absolute + 1.5, "ab");
  double start = clock().absolute;
  pause(10);
  EXPECT_NEAR(clock().absolute - start, 1.5, 0.01);
  EXPECT_FALSE(keyboard().read_key().has_value());  // the rest was flushed
}

TEST_F(Input, RemoteInactivityLimits) {
  remote();
  visit().run.colour_on = false;
  double start = clock().absolute;
  expect_program_end([] { read_line(); });
  EXPECT_NEAR(clock().absolute - start, 181, 1.01);
  EXPECT_EQ(sent(), "\r\nUSER FELL ASLEEP!\a\r\n");

  remote();
  visit().run.colour_on = false;
  start = clock().absolute;
  expect_program_end([] { read_key(); });
  EXPECT_NEAR(clock().absolute - start, 120, 1.01);
  EXPECT_EQ(sent(), "\r\n\r\n\a** INACTIVITY TIME OUT!! **\a\r\n");
}

// An inactivity limit reaches the sysop as a carrier drop does: where no terminal shows him the
// screen, the line goes to DVS.LOG with its moment (and to stderr); where one does, it is on the
// screen already and the log keeps only failures.
TEST_F(Input, AnInactivityLimitIsLoggedWhereNoTerminalShowsIt) {
  struct Case {
    const char* limit;
    void (*read)();
    const char* note;
  };
  const Case cases[] = {
      {"a line", [] { read_line(); },
       "USER FELL ASLEEP! No line from the caller in 3 minutes: returning to bbs"},
      {"a key", [] { read_key(); },
       "** INACTIVITY TIME OUT!! ** No key from the caller in 2 minutes: returning to bbs"},
  };
  for (const Case& c : cases) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(c.limit) + (terminal ? ", a terminal" : ", no terminal"));
      remote();
      fake->has_terminal = terminal;
      expect_program_end(c.read);
      EXPECT_EQ(fake->notes, std::vector<std::string>{c.note});
      if (terminal) {
        EXPECT_FALSE(fake->fake_files().exists("DVS.LOG"));
      } else {
        EXPECT_EQ(fake->fake_files().folder["DVS.LOG"],
                  date_time_text(clock().today(), clock().seconds()) + " " + c.note + "\r\n");
      }
    }
  }
}

TEST_F(Input, LocalModeHasNoInactivityLimit) {
  fake->end_when_script_ends = false;
  keyboard().script.at(clock().absolute + 3600, "ok\r");
  EXPECT_EQ(read_line(), "ok");
  keyboard().script.at(clock().absolute + 3600, "k");
  EXPECT_EQ(read_key(), "K");
}

TEST_F(Input, TimeLimitEndsTheVisit) {
  // In a read: the clock passes end_time.
  remote();
  visit().run.colour_on = false;
  visit().run.end_time = clock().seconds() + 30;
  expect_program_end([] { read_line(); });
  EXPECT_NE(sent().find(" *** !!! TIME LIMIT EXCEEDED !!! ***\r\n\a\a\a\r"), std::string::npos);

  // Locally the speaker beeps three times.
  install(false);
  visit().run.end_time = clock().seconds() + 30;
  expect_program_end([] { pause(40); });
  EXPECT_EQ(fake->fake_speaker().beeps, 3);
  EXPECT_TRUE(screen_shows(" *** !!! TIME LIMIT EXCEEDED !!! ***"));
}

TEST_F(Input, TimeDisplayTurnsRedBelowFiveMinutes) {
  visit().run.end_time = clock().seconds() + 5 * 60 - 0.5;  // 4:59 and a half
  check_time();
  EXPECT_EQ(visit().run.time_left, " 4:59  ");
  EXPECT_EQ(screen().cell(25, 72).colour, 11);  // the old display still read 480
  clock().absolute += 1;
  check_time();
  EXPECT_EQ(screen().cell(25, 72).colour, 12);
  EXPECT_EQ(screen().cell(25, 72).background, 1);

  clock().absolute = visit().run.end_time + 30;
  EXPECT_THROW(check_time(), ProgramEnd);
  EXPECT_EQ(visit().run.time_left, "-1:30  ");
}

TEST_F(Input, TheTimeLimitFollowsTheClockPastMidnight) {
  fake->end_when_script_ends = false;
  clock().absolute = 23 * 3600 + 50 * 60;  // 23:50:00 with 30 minutes granted
  visit().run.end_time = clock().seconds() + 30 * 60 - 3;
  check_time();
  EXPECT_EQ(visit().run.time_left, " 29:57  ");
  clock().absolute += 15 * 60;  // 00:05
  check_time();
  EXPECT_DOUBLE_EQ(visit().run.end_time, 19 * 60 + 57);
  EXPECT_EQ(visit().run.time_left, " 14:57  ");
  EXPECT_THROW(read_line(), ProgramEnd);
  EXPECT_NEAR(clock().seconds(), 19 * 60 + 58, 1.01);
}

TEST_F(Input, CarrierLossEndsAReadWithWhatWasTyped) {
  remote();
  visit().run.colour_on = false;
  line().script.answer("ab");
  line().carrier_drop_at = clock().absolute + 5;
  EXPECT_EQ(read_line(), "ab");
  EXPECT_TRUE(visit().in.carrier_lost);
  EXPECT_TRUE(visit().run.local_mode);
  EXPECT_TRUE(screen_shows("(**CARRIER DROPPED**) Returning to bbs!"));
  EXPECT_EQ(fake->notes, std::vector<std::string>{"(**CARRIER DROPPED**) Returning to bbs!"});
  // From now on every read and pause returns at once.
  double t = clock().absolute;
  EXPECT_EQ(read_key(), "");
  EXPECT_EQ(read_line(), "");
  pause(10);
  EXPECT_EQ(clock().absolute, t);
}

// Keys from a pipe that ends: a local read returns as after a lost carrier, and so does every
// later one.
TEST_F(Input, ALocalKeyboardThatEndsIsALostCarrier) {
  keyboard().script.answer("kim");
  keyboard().ends = true;
  EXPECT_EQ(read_line(), "kim");
  EXPECT_TRUE(visit().in.carrier_lost);
  EXPECT_EQ(fake->notes, std::vector<std::string>{"The local keyboard has ended: the visit ends"});
  double t = clock().absolute;
  EXPECT_EQ(read_key(), "");
  pause(10);
  EXPECT_EQ(clock().absolute, t);
}

// A caller who hangs up while the door waits for his key, or pauses, is noticed at once: the
// wait ends with the carrier pause, not after its own length.
TEST_F(Input, AHangUpEndsAKeyWaitOrAPauseAtOnce) {
  struct Case {
    const char* wait;
    void (*run)();
  };
  const Case cases[] = {{"wait_key", [] { wait_key(); }}, {"pause", [] { pause(30); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    remote();
    fake->end_when_script_ends = false;
    double start = clock().absolute;
    line().carrier_drop_at = start + 2;
    c.run();
    EXPECT_TRUE(visit().in.carrier_lost);
    EXPECT_TRUE(screen_shows("(**CARRIER DROPPED**) Returning to bbs!"));
    EXPECT_NEAR(clock().absolute - start, 2 + 3, 1.01);
  }
}

// The line stays up for three seconds where anyone sees the local screen (a terminal, a sysop
// watching); where nobody does, the door goes on at once and gives its node back. The sysop's
// note names the node and the caller as the records name him.
TEST_F(Input, ALostCarrierPausesOnlyWhereSomeoneSeesTheScreen) {
  struct Case {
    const char* seen_by;
    bool terminal, watcher;
    double paused;
  };
  const Case cases[] = {{"a terminal", true, false, 3},
                        {"a watching sysop", false, true, 3},
                        {"nobody", false, false, 0}};
  const std::string note = "(**CARRIER DROPPED**) Returning to bbs! Node 3: Ann Lee [PEER] hung up";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen_by);
    remote();
    fake->end_when_script_ends = false;
    fake->has_terminal = c.terminal;
    fake->sysop_at_keys = c.watcher;
    visit().run.node = "3";
    visit().run.full_name = "Ann Lee [PEER]";
    double start = clock().absolute;
    line().carrier_drop_at = start;
    check_carrier();
    EXPECT_TRUE(visit().in.carrier_lost);
    EXPECT_NEAR(clock().absolute - start, c.paused, 0.01);
    EXPECT_TRUE(screen_shows("(**CARRIER DROPPED**) Returning to bbs!"));
    EXPECT_EQ(fake->notes, std::vector<std::string>{note});
    if (!c.terminal) {
      EXPECT_EQ(
          fake->fake_files().folder["DVS.LOG"],
          date_time_text(clock().today(), clock().seconds() - c.paused) + " " + note + "\r\n");
    }
  }
}

// A wait lasts until what is due. Where nobody sees the local screen, a caller who types nothing
// costs one wait, to the inactivity limit, the line's deadline, the end of a pause or the time
// limit, whichever comes first; where anyone sees it (a watching sysop here), the status row's
// time is refreshed at every whole second.
TEST_F(Input, AWaitLastsUntilWhatIsDue) {
  struct Case {
    const char* what;
    bool watcher;
    double time_left;  // seconds from the start
    void (*read)();
    bool ends;                  // the program ends there
    std::vector<double> waits;  // each wait's moment, in seconds from the start
  };
  std::vector<double> each_second;
  for (int i = 1; i <= 120; ++i) each_second.push_back(i);
  const Case cases[] = {
      {"a key, to the inactivity limit", false, 28800, [] { read_key(); }, true, {120}},
      {"a line, to its deadline", false, 28800, [] { read_line(); }, true, {181}},
      {"the key wait, to its end", false, 28800, [] { wait_key(); }, false, {33}},
      {"a key, to the time limit", false, 30.5, [] { read_key(); }, true, {31}},
      {"a line, to the time limit", false, 100.25, [] { read_line(); }, true, {101}},
      {"a key, watched", true, 28800, [] { read_key(); }, true, each_second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remote();
    visit().run.colour_on = false;
    fake->end_when_script_ends = false;
    fake->has_terminal = false;
    fake->sysop_at_keys = c.watcher;
    const double start = clock().seconds();
    visit().run.end_time = start + c.time_left;
    fake->record_waits = true;
    bool ended = false;
    try {
      c.read();
    } catch (const ProgramEnd&) {
      ended = true;
    }
    EXPECT_EQ(ended, c.ends);
    std::vector<double> waits;
    for (double until : fake->waited_until) waits.push_back(until - start);
    EXPECT_EQ(waits, c.waits);
  }
}

TEST_F(Input, TypeAheadAbandonsOnlyARemoteDisplay) {
  EXPECT_NO_THROW(check_typeahead());
  remote();
  EXPECT_NO_THROW(check_typeahead());
  line().script.at(0, "S");
  EXPECT_THROW(check_typeahead(), AbandonDisplay);
  game_hooks().game_over = [] { return true; };  // the final status screen
  EXPECT_NO_THROW(check_typeahead());
  EXPECT_TRUE(line().byte_waiting());  // the key stays for the prompt
}

}  // namespace
}  // namespace dvs::testing

namespace dvs::testing {
namespace {

class FakeClockTest : public DoorTest {};

TEST_F(FakeClockTest, PausesEndOnTimeDaysAfterTheStart) {
  fake->end_when_script_ends = false;
  // A time of day that the absolute time can only come near after a few days.
  clock().absolute = 131071.74000000501;
  visit().run.end_time = clock().seconds() + 3600;
  for (int i = 0; i < 2000; ++i) pause(1);
  EXPECT_NEAR(clock().absolute, 131071.74 + 2000, 1e-6);
  // Waits across midnight end too.
  clock().absolute = 3 * 86400.0 - 0.3;
  visit().run.end_time = clock().seconds() + 3600;
  pause(1);
  EXPECT_NEAR(clock().absolute, 3 * 86400.0 + 0.7, 1e-6);
}

}  // namespace
}  // namespace dvs::testing
