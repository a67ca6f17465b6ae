#include "host/error_trap.h"

#include <cerrno>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/turn_cycle.h"
#include "host/control.h"
#include "host/output.h"
#include "host/visit_state.h"
#include "records/files.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

struct Stopped {};

class ErrorTrap : public DoorTest {
 protected:
  MemoryFiles& files() { return fake->fake_files(); }
  std::string log() { return files().folder["DVS.LOG"]; }

  // Runs `work`, which must end the program; returns how.
  template <class Work>
  ProgramEnd ending_of(Work&& work) {
    try {
      work();
    } catch (const ProgramEnd& end) {
      return end;
    }
    ADD_FAILURE() << "the program did not end";
    return ProgramEnd{-1};
  }

  void known_state() {
    war().game.player_turn = true;
    war().game.month = 7;
    visit().profile.ruler_name = "King Arthur";
    war().player = Side{0, 17500, 3750, 15000, 250, 1, 3, 15, 20000, 250000};
    war().computer = Side{120, 5000, 1500, 9000, 210, 0, 2, 20, 18000, 200000};
  }

  // The person at the prompt: the first question throws `failure`, the second stops the test.
  void fail_at_first_prompt(std::function<void()> failure) {
    fake->responder = [this, failure, asked = 0]() mutable -> std::optional<std::string> {
      if (++asked == 1) failure();
      throw Stopped{};
    };
  }

  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(ErrorTrap, TheTrapsLinesExactly) {
  struct Case {
    int section, code;
    const char* debug;
    const char* sub_debug;
    const char* untrapped;
  };
  const Case cases[] = {
      {21000, 5, "DVS DEBUG Error Trap Entry ERL=  21000   ERR=  5 ",
       "DVS-SUB DEBUG Error Trap Entry ERL=  21000 ERR= 5 ",
       "DVS Untrapped Error ERL= 21000 ERR= 5 Date >08-06-1993 14:03:22"},
      {0, 53, "DVS DEBUG Error Trap Entry ERL=  0   ERR=  53 ",
       "DVS-SUB DEBUG Error Trap Entry ERL=  0 ERR= 53 ",
       "DVS Untrapped Error ERL= 0 ERR= 53 Date >08-06-1993 14:03:22"},
      {64006, 75, "DVS DEBUG Error Trap Entry ERL=  64006   ERR=  75 ",
       "DVS-SUB DEBUG Error Trap Entry ERL=  64006 ERR= 75 ",
       "DVS Untrapped Error ERL= 64006 ERR= 75 Date >08-06-1993 14:03:22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(debug_line(c.section, c.code), c.debug);
    EXPECT_EQ(sub_debug_line(c.section, c.code), c.sub_debug);
    EXPECT_EQ(untrapped_line(c.section, c.code, Date{1993, 8, 6}, 14 * 3600 + 3 * 60 + 22.75),
              c.untrapped);
  }
  EXPECT_EQ(untrapped_line(20100, 7, Date{2026, 1, 2}, 5.5),
            "DVS Untrapped Error ERL= 20100 ERR= 7 Date >01-02-2026 00:00:05");
}

// Codes 5, 6, 13 and 15 in the game: the debug line on the local screen (and stderr), a fresh
// status screen for the caller, and every game value as the failure left it.
TEST_F(ErrorTrap, ValueFailuresGoBackToTheTurnDisplay) {
  for (int code : {5, 6, 13, 15}) {
    SCOPED_TRACE(code);
    remote();
    known_state();
    fail_at_first_prompt([code] { throw RunTimeFailure{code, section::game, "a value"}; });
    EXPECT_THROW(play_until_game_ends(), Stopped);

    // The debug line has scrolled off the local screen under the fresh status screen.
    EXPECT_EQ(fake->notes, std::vector<std::string>{debug_line(section::game, code)});
    EXPECT_EQ(sent_text().find("DVS DEBUG"), std::string::npos) << "the caller sees no debug line";
    EXPECT_EQ(count(sent_text(), "*  Month # 7  *"), 2) << "the status screen drawn again";
    EXPECT_EQ(war().player.gold, 20000);
    EXPECT_EQ(war().game.month, 7);
    EXPECT_FALSE(files().exists("DVS.LOG"));
  }
}

TEST_F(ErrorTrap, GameValuesOutsideTheFloatRangeAreCodeSix) {
  EXPECT_EQ(game_value(2.5), 2.5f);
  EXPECT_EQ(game_value(-3.4e38), -3.4e38f);
  for (double wrong : {1e39, -1e39, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(wrong);
    try {
      game_value(wrong);
      ADD_FAILURE() << "no failure";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.code, error_code::overflow);
      EXPECT_EQ(failure.section, section::game);
    }
  }
}

// A caller who types a number no float holds at a quantity: the turn display again, nothing
// bought, and the game goes on.
TEST_F(ErrorTrap, AHugeQuantityTypedGoesBackToTheTurnDisplay) {
  remote();
  known_state();
  const std::string huge(60, '9');
  int asked = 0;
  fake->responder = [&]() -> std::optional<std::string> {
    switch (++asked) {
      case 1:
        return "T";  // the trading post
      case 2:
        return "B";  // dravons
      case 3:
        return huge + "\r";  // how many
      default:
        throw Stopped{};  // the command prompt again
    }
  };
  EXPECT_THROW(play_until_game_ends(), Stopped);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(fake->notes, std::vector<std::string>{debug_line(section::game, 6)});
  EXPECT_EQ(count(sent_text(), "*  Month # 7  *"), 2) << "the status screen drawn again";
  EXPECT_EQ(war().player.gold, 20000);
  EXPECT_EQ(war().player.dravons, 250);
  EXPECT_FALSE(files().exists("DVS.LOG"));
}

// Anything else escaping the game is an untrapped error: shown to the caller too, logged, and
// the door ends with the failure's reason.
TEST_F(ErrorTrap, UntrappedFailuresAreShownLoggedAndEndTheDoor) {
  struct Case {
    const char* what;
    std::function<void()> failure;
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, 7, "out of memory"},
      {"a library failure", [] { throw std::runtime_error("vector too long"); }, 51,
       "vector too long"},
      {"a device error",
       [] {
         throw RunTimeFailure{57, 21000, "the speaker"};
       },
       57, "the speaker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remote();
    known_state();
    clock().absolute = 14 * 3600 + 3 * 60 + 22;
    clock().start = Date{1993, 8, 6};
    fail_at_first_prompt(c.failure);
    ProgramEnd end = ending_of([] { play_until_game_ends(); });

    EXPECT_EQ(end.status, exit_status::software);
    EXPECT_EQ(end.reason, c.reason);
    std::string line =
        "DVS Untrapped Error ERL= 21000 ERR=" + number(c.code) + " Date >08-06-1993 14:03:22";
    EXPECT_EQ(fake->notes, std::vector<std::string>{debug_line(section::game, c.code)});
    EXPECT_TRUE(screen_shows(line));
    EXPECT_NE(sent_text().find(line + "\r\n"), std::string::npos);
    EXPECT_EQ(log(), line + "\r\n");
    EXPECT_FALSE(files().locked());
  }
}

TEST_F(ErrorTrap, FileAccessStops) {
  files().fail_next(FileStep::open, EACCES, "DVS-best.asc");
  ProgramEnd end =
      ending_of([] { under_records_lock([] { probe_file(record_files::this_month); }); });
  EXPECT_EQ(end.status, exit_status::stopped);
  EXPECT_EQ(end.reason, "record files: open DVS-best.asc: Permission denied");
  EXPECT_TRUE(screen_shows("DVS DEBUG Error Trap Entry ERL=  21000   ERR=  75 "));
  EXPECT_TRUE(screen_shows("FILE ACCESS ERROR - STOPPING"));
  EXPECT_FALSE(files().exists("DVS.LOG"));
}

TEST_F(ErrorTrap, ADeviceTimeOutIsRetriedUnseen) {
  remote();
  line().sends_refused = 3;
  print_line("Hello there");
  EXPECT_EQ(sent_text(), "Hello there\r\n");
  EXPECT_FALSE(screen_shows("DEBUG"));
  EXPECT_TRUE(fake->notes.empty());
}

// Where no terminal shows the local screen, the sysop's lines are kept in the log with the
// moment they were said; a log that cannot be written loses the note and nothing else.
TEST_F(ErrorTrap, SysopNotesGoToTheLogWhereNoTerminalShowsThem) {
  clock().start = Date{1993, 8, 6};
  clock().absolute = 14 * 3600 + 3 * 60 + 22;
  sysop_note("seen on the screen");
  EXPECT_FALSE(files().exists("DVS.LOG"));

  fake->has_terminal = false;
  sysop_note("Caller on standard input and output");
  EXPECT_THROW(main_trap(RunTimeFailure{6, 21000, "x"}, false), ProgramEnd);
  EXPECT_EQ(log(),
            "08-06-1993 14:03:22 Caller on standard input and output\r\n"
            "08-06-1993 14:03:22 DVS DEBUG Error Trap Entry ERL=  21000   ERR=  6 \r\n"
            "DVS Untrapped Error ERL= 21000 ERR= 6 Date >08-06-1993 14:03:22\r\n");

  files().fail_next(FileStep::write, ENOSPC, "DVS.LOG");
  EXPECT_NO_THROW(sysop_note("lost"));
  EXPECT_EQ(fake->notes.back(), "lost");
}

// The log waits for the records' lock as long as the record files do, no longer.
TEST_F(ErrorTrap, TheLogWaitsForTheLockAsLongAsTheRecordsDo) {
  files().held_elsewhere = true;
  double start = clock().absolute;
  ProgramEnd end = ending_of([] { write_log("a line"); });
  EXPECT_EQ(end.status, exit_status::stopped);
  EXPECT_NE(end.reason.find("error log: lock DVS.lck: no node has let it go for 30 seconds"),
            std::string::npos)
      << end.reason;
  EXPECT_NEAR(clock().absolute - start, records_lock_bound, 1);
  EXPECT_FALSE(files().exists("DVS.LOG"));
}

TEST_F(ErrorTrap, TwoFailuresOnDifferentDaysGiveTwoLogLines) {
  files().folder["DVS.LOG"] = "an older line\r\n";
  clock().start = Date{1993, 8, 6};
  clock().absolute = 10 * 3600;
  EXPECT_THROW(main_trap(RunTimeFailure{53, 21000, "one"}, false), ProgramEnd);
  clock().absolute += 86400 + 61;  // the next day
  EXPECT_THROW(main_trap(RunTimeFailure{9, 20100, "two"}, true), ProgramEnd);
  EXPECT_EQ(log(),
            "an older line\r\n"
            "DVS Untrapped Error ERL= 21000 ERR= 53 Date >08-06-1993 10:00:00\r\n"
            "DVS Untrapped Error ERL= 20100 ERR= 9 Date >08-07-1993 10:01:01\r\n");
}

// Outside the turn cycle there is no turn display to go back to: a value failure at start-up
// ends the door as an untrapped error.
TEST_F(ErrorTrap, AValueFailureOutsideTheGameEndsTheDoor) {
  ProgramEnd end = ending_of([] { main_trap(RunTimeFailure{6, section::start_up, "x"}, false); });
  EXPECT_EQ(end.status, exit_status::software);
  EXPECT_NE(log().find("DVS Untrapped Error ERL= 0 ERR= 6 Date >"), std::string::npos);
}

// The log that cannot be written: the door-routine trap's debug line, no second attempt at the
// log, and the door still ends with both reasons.
TEST_F(ErrorTrap, AnUnwritableLogEndsTheDoorCleanly) {
  for (FileStep step : {FileStep::lock, FileStep::open, FileStep::write, FileStep::sync}) {
    SCOPED_TRACE(file_step_word(step));
    install(false);
    files().fail_next(step, ENOSPC);
    ProgramEnd end = ending_of([] { main_trap(RunTimeFailure{51, 21000, "broken"}, true); });
    EXPECT_EQ(end.status, exit_status::software);
    EXPECT_EQ(end.reason.rfind("broken; and the error log: error log: ", 0), 0u) << end.reason;
    EXPECT_NE(end.reason.find("No space left on device"), std::string::npos) << end.reason;
    EXPECT_TRUE(screen_shows("DVS-SUB DEBUG Error Trap Entry ERL=  610 ERR= 75 "));
    int log_opens = 0;
    for (const std::string& s : files().steps) log_opens += s == "open DVS.LOG";
    EXPECT_LE(log_opens, 1);
    EXPECT_FALSE(files().locked());
  }
}

TEST_F(ErrorTrap, TheDoorRoutineTrap) {
  // The drop file: its message on the local screen, nothing logged.
  ProgramEnd end = ending_of([] {
    door_routine_trap(RunTimeFailure{53, section::drop_file, "DORINFO1.DEF: missing"});
  });
  EXPECT_EQ(end.status, exit_status::stopped);
  EXPECT_EQ(end.reason, "DORINFO1.DEF: missing");
  EXPECT_EQ(fake->notes,
            (std::vector<std::string>{"DVS-SUB DEBUG Error Trap Entry ERL=  64006 ERR= 53 ",
                                      "Error accessing DORINFO1.DEF file!"}));
  EXPECT_FALSE(files().exists("DVS.LOG"));

  // Any other of its failures: three lines in the log.
  install(false);
  end = ending_of([] { door_routine_trap(RunTimeFailure{57, 64050, "the line"}); });
  EXPECT_EQ(end.status, exit_status::stopped);
  EXPECT_EQ(log(),
            "Untrapped DVS-SUB Error>  57 Line>  64050\r\n"
            "Please record error and circumstances. Also, if the error\r\n"
            "is Severe, Please inform the authors of DVS!\r\n");
  EXPECT_TRUE(screen_shows("DVS-SUB DEBUG Error Trap Entry ERL=  64050 ERR= 57 "));
}

}  // namespace
}  // namespace dvs::testing
