/*
 * Runs the door's start-up against a fake platform and checks what it leaves behind: run
 * parameters, screen text and colours, the line asked for, and who begins the game. Tests enter
 * through start_local for a console visit, start for a drop file, or set_up_visit directly, and a
 * start-up that stops throws ProgramEnd with its exit status. The visit, the fake and the game are
 * shared state, so the loops call install(false) before each run, and set faults or the clock
 * between that call and the start.
 */
#include "host/startup.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/control.h"
#include "host/input.h"
#include "host/platform/fake.h"
#include "host/platform/system.h"
#include "tests/fixture.h"
#include "tests/startup_fixture.h"
#include "tests/test_system.h"

namespace dvs::testing {
namespace {

constexpr const char* name_question = "What is your REAL name? -=> ";

// A blank answer makes the question come again, so `asked` equals the number of typed lines in
// each row. Outer and repeated blanks are dropped, and what follows the first gap is the last
// name: "Lee Ann Baker" gives "Lee" and "Ann Baker". A single name leaves last_name empty and
// full_name without a trailing blank.
TEST_F(StartUp, NamesAreProperCasedAndSplitAtTheFirstBlank) {
  struct Case {
    std::vector<std::string> typed;
    std::string first, last, full;
    int asked;
  };
  const Case cases[] = {
      {{"  kim   "}, "Kim", "", "Kim", 1},
      {{"o'neil mcrae"}, "O'neil", "Mcrae", "O'neil Mcrae", 1},
      {{"Lee Ann Baker"}, "Lee", "Ann Baker", "Lee Ann Baker", 1},
      {{"JOHN   SMITH"}, "John", "Smith", "John Smith", 1},
      {{"    ", "kim"}, "Kim", "", "Kim", 2},
      {{"", " ", "ann lee"}, "Ann", "Lee", "Ann Lee", 3},
  };
  for (const Case& c : cases) {
    // The last typed line is the one accepted; those before it are the blank answers.
    SCOPED_TRACE("typed: \"" + c.typed.back() + "\" after " + std::to_string(c.typed.size() - 1));
    install(false);
    start_local(c.typed);
    EXPECT_EQ(visit().run.first_name, c.first);
    EXPECT_EQ(visit().run.last_name, c.last);
    EXPECT_EQ(visit().run.full_name, c.full);
    // The count must start afresh with install: the last row expects 3 in all, not 3 more than the
    // rows before it.
    EXPECT_EQ(times_asked(), c.asked);
  }
}

TEST_F(StartUp, TheNameQuestionFollowsABlankLineInCyan) {
  start_local({"kim"});
  std::vector<std::string> lines = screen_lines();
  ASSERT_FALSE(lines.empty());
  // The question is the first of screen_lines although it stands on row 2, so the blank row above
  // has to be checked through row_text.
  EXPECT_EQ(lines[0], "What is your REAL name? -=> kim");
  EXPECT_EQ(fake->screen.row_text(1), std::string(80, ' '));  // the blank line before it
  const Cell& first = fake->screen.cell(2, 1);
  EXPECT_EQ(first.ch, 'W');
  // The two numbers differ because PC screen attributes count cyan as 3 while ANSI colour codes
  // count it as 6, the numbering OutputState::text_colour starts with.
  EXPECT_EQ(first.colour, 3);  // text colour 6, cyan
  EXPECT_EQ(first.background, 0);
}

TEST_F(StartUp, LocalRunParameters) {
  // Read before the start, since end_time is a moment on this clock and not a duration.
  double start = clock().seconds();
  start_local({"kim"});
  EXPECT_TRUE(visit().run.local_mode);
  EXPECT_TRUE(visit().run.colour_on);
  EXPECT_EQ(visit().run.bbs_name, "DOS");
  EXPECT_EQ(visit().run.sysop_first_name, "Your");
  EXPECT_EQ(visit().run.sysop_last_name, "Computer");
  // 28800 seconds are the 480 minutes that the status row shows as " 480:00".
  EXPECT_DOUBLE_EQ(visit().run.end_time, start + 28800);
  EXPECT_EQ(visit().run.time_left.substr(0, 7), " 480:00");
  EXPECT_TRUE(fake->fake_line().sent.empty());
}

// The name field is still blank after "kim" was answered: the row on the screen is the one drawn
// before the question, and the start-up does not draw it again with the name. Columns 1-29 are for
// the name, 30-52 for the title and 72 onwards for the time.
TEST_F(StartUp, StatusRowBeforeTheNameIsKnown) {
  start_local({"kim"});
  EXPECT_EQ(status_text(1, 29), std::string(29, ' '));
  EXPECT_TRUE(status_colour(1, 29, 11, 1));
  EXPECT_EQ(status_text(30, 52), " Dravons and Slingards ");
  EXPECT_TRUE(status_colour(30, 52, 14, 3));
  EXPECT_TRUE(status_colour(53, 71, 11, 1));
  EXPECT_EQ(status_text(72, 78), " 480:00");
  EXPECT_TRUE(status_colour(72, 78, 11, 1));
}

TEST_F(StartUp, StatusRowWithTheNameAndTheTimeCountingDown) {
  start_local({"lee ann baker"});
  // Needed to bring the name onto the row; the 13 letters and blanks of "Lee Ann Baker" are then
  // padded with 16 blanks to fill the 29 columns.
  draw_status_row();
  EXPECT_EQ(status_text(1, 29), "Lee Ann Baker" + std::string(16, ' '));
  EXPECT_TRUE(status_colour(1, 29, 11, 1));
  EXPECT_EQ(status_text(30, 52), " Dravons and Slingards ");
  EXPECT_TRUE(status_colour(30, 52, 14, 3));
  // 28800 - 61 leaves 28739 seconds, which is 478 minutes and 59 seconds. The row changes through
  // check_time, without another draw_status_row.
  clock().absolute += 61;
  check_time();
  EXPECT_EQ(status_text(72, 79), " 478:59 ");
  EXPECT_TRUE(status_colour(72, 79, 11, 1));
  EXPECT_EQ(fake->screen.colour(), 7);
}

TEST_F(StartUp, ALongNameIsCoveredByTheTitle) {
  // This name has 45 characters and would reach column 45. The title holds columns 30 to 52, so
  // just the first 29 characters stay visible and nothing spills into the blanks before the time.
  start_local({"bartholomew maximilian fitzgerald-worthington"});
  draw_status_row();
  EXPECT_EQ(status_text(1, 29), "Bartholomew Maximilian Fitzge");
  EXPECT_EQ(status_text(30, 52), " Dravons and Slingards ");
  EXPECT_EQ(status_text(53, 71), std::string(19, ' '));
}

// Case is ignored but blanks are not trimmed, so "/L " and " /L" are file names like any other
// argument.
TEST_F(StartUp, OnlyTheWholeArgumentSlashLIsLocal) {
  struct Case {
    const char* argument;
    bool local;
  };
  const Case cases[] = {{"/L", true},   {"/l", true},   {"/L ", false},
                        {"/Lx", false}, {" /L", false}, {"L", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("argument \"") + c.argument + "\"");
    install(false);
    keyboard().script.answer("kim\r");
    // Stays empty when set_up_visit returns, which tells a finished start-up from one that ended
    // with a status.
    std::optional<int> status;
    try {
      set_up_visit(c.argument);
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    // The drop file is looked for before any question, so a stop there leaves the count at 0.
    EXPECT_EQ(times_asked(), c.local ? 1 : 0);
    if (c.local) {
      EXPECT_EQ(visit().run.full_name, "Kim");
    } else {
      // Taken as the path of a drop file, which is not there: the door stops.
      ASSERT_TRUE(status.has_value());
      EXPECT_NE(*status, 0);
    }
  }
}

// The drop file's minutes become seconds less 3, so 30 minutes give 1797; the 500-minute row is
// held to 10800, three hours, instead of 29997. The speed in the message is the one read from the
// device: the files say 2400 and 9600, yet 38400 is shown. Parity and data bits do come from the
// file, in either spelling, "E,7,1" or "O71". COM0 and COM10 give a local visit.
TEST_F(DropFileStartUp, TheCallersLineTimeAndMessages) {
  struct Case {
    const char* what;
    std::string name, text;
    bool remote;
    std::string device;  // asked for, when remote: the system's name of the COM port
    char parity;
    int data_bits;
    double seconds;  // from the start to end_time
    const char* message;
  };
  const Case cases[] = {
      {"COM1", "DORINFO1.DEF", dorinfo("COM1", "38400 BAUD,N,8,1", "30"), true,
       serial_port_device(1), 'N', 8, 30 * 60 - 3, "Opening COM port 1 at 38400 baud"},
      {"COM2: seven bits", "DORINFO1.DEF", dorinfo("COM2:", "2400 BAUD,E,7,1", "10"), true,
       serial_port_device(2), 'E', 7, 10 * 60 - 3, "Opening COM port 2 at 38400 baud"},
      {"COM4 odd, 500 minutes", "DORINFO1.DEF", dorinfo("COM4", "9600 O71", "500"), true,
       serial_port_device(4), 'O', 7, 10800, "Opening COM port 4 at 38400 baud"},
      {"COM0", "DORINFO1.DEF", dorinfo("COM0", "0", "45"), false, "", 'N', 8, 45 * 60 - 3,
       "Local Console Mode"},
      {"COM10", "DORINFO1.DEF", dorinfo("COM10", "0", "45"), false, "", 'N', 8, 45 * 60 - 3,
       "Local Console Mode"},
      {"DOOR32.SYS type 0", "DOOR32.SYS",
       "0\r\n-1\r\n0\r\nMystic\r\n1\r\nAnn Lee\r\nann\r\n100\r\n20\r\n1\r\n1\r\n", false, "", 'N',
       8, 20 * 60 - 3, "Local Console Mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(false);
    fake->end_when_script_ends = false;
    // end_time is reckoned from a whole second, so the fraction has to be dropped for the exact
    // comparison below.
    double start_second = std::floor(clock().seconds());
    ASSERT_FALSE(start(c.name, c.text).has_value());
    EXPECT_EQ(visit().run.full_name, "Ann Lee");
    EXPECT_DOUBLE_EQ(visit().run.end_time, start_second + c.seconds);
    EXPECT_EQ(visit().run.local_mode, !c.remote);
    EXPECT_TRUE(screen_shows(c.message)) << fake->screen.row_text(1);
    EXPECT_EQ(fake->line_request.has_value(), c.remote);
    if (!c.remote) continue;
    // The speed is asked of the same device that is then opened.
    EXPECT_EQ(fake->speed_device, c.device);
    EXPECT_EQ(fake->line_request->device, c.device);
    EXPECT_EQ(fake->line_request->parity, c.parity);
    EXPECT_EQ(fake->line_request->data_bits, c.data_bits);
    // The line is given a second before the carrier is looked at.
    EXPECT_NEAR(clock().seconds() - start_second, 1, 1.01);
  }
}

// A caller another board sent (the door server's RLogin start-up): his board's tag follows his
// name wherever he is recorded, his board stands for the drop file's, his line is stdin and
// stdout read as RLogin, and the sysop (and the log) is told how he came.
TEST_F(StartUp, ACallerSentByAnotherBoardCarriesItsTag) {
  install(false);
  fake->end_when_script_ends = false;
  DropFile drop;
  drop.comm = DropFile::Comm::rlogin;
  // Lower case on purpose: names and the board's name are put in proper case by the start-up,
  // while the tag goes in brackets after full_name as it is and stays out of first_name.
  drop.first_name = "ann";
  drop.last_name = "van der lee";
  drop.board_tag = "PEER";
  drop.bbs_name = "peer point bbs";
  drop.sysop_first_name = "The";
  drop.sysop_last_name = "Sysop";
  drop.node = "3";
  drop.minutes = 20;
  drop.time_left_text = "20";
  drop.colour_on = false;
  DoorOptions options;
  options.utf8 = true;
  // Shown and logged word for word, so the names in it keep their lower case.
  const std::string arrival = "RLogin: node 3: ann van der lee of board PEER from 127.0.0.1";
  double start_second = std::floor(clock().seconds());
  set_up_visit(drop, arrival, options);
  const RunParameters& run = visit().run;
  EXPECT_EQ(run.full_name, "Ann Van Der Lee [PEER]");
  EXPECT_EQ(run.first_name, "Ann");
  EXPECT_EQ(run.bbs_name, "Peer Point Bbs");
  EXPECT_EQ(run.node, "3");
  EXPECT_FALSE(run.colour_on);
  EXPECT_FALSE(run.local_mode);
  EXPECT_DOUBLE_EQ(run.end_time, start_second + 20 * 60 - 3);
  ASSERT_TRUE(fake->line_request.has_value());
  EXPECT_TRUE(fake->line_request->rlogin);
  EXPECT_FALSE(fake->line_request->telnet);
  EXPECT_TRUE(fake->line_request->utf8);
  EXPECT_EQ(fake->line_request->in_fd, 0);
  EXPECT_EQ(fake->line_request->out_fd, 1);
  EXPECT_TRUE(screen_shows(arrival));
  EXPECT_NE(fake->fake_files().folder["DVS.LOG"].find(arrival), std::string::npos);
  // The connection has carried the start-up both ways: no second of settling.
  EXPECT_LT(clock().seconds() - start_second, 1);
}

// The order of steps decides `tried`: the speed is read first, then the message is shown, then the
// device is opened. A fault in the speed therefore stops the door before the message, and a failed
// opening after it.
TEST_F(DropFileStartUp, ALineThatCannotBeUsedStopsTheDoorAfterSayingWhatWasTried) {
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> fault;
    bool tried;  // "Opening COM port 1 at 38400 baud" was shown first
    std::string reason;
  };
  const Case cases[] = {
      {"the device cannot be opened",
       [](FakePlatform& f) { f.open_line_error = "/dev/ttyS0: Permission denied"; }, true,
       "/dev/ttyS0: Permission denied"},
      {"the device is missing",
       [](FakePlatform& f) { f.speed_error = "/dev/ttyS0: No such file or directory"; }, false,
       "/dev/ttyS0: No such file or directory"},
      {"the line is at no speed", [](FakePlatform& f) { f.line_speed = 0; }, false,
       serial_port_device(1) + ": the line is at no speed a modem runs at (0 baud)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(false);
    // Set after install, so that it falls on the platform this case runs with and no fault of an
    // earlier row remains.
    c.fault(*fake);
    std::optional<ProgramEnd> end = start("DORINFO1.DEF", dorinfo("COM1", "38400", "30"));
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, exit_status::stopped);
    EXPECT_EQ(end->reason, c.reason);
    EXPECT_EQ(screen_shows("Opening COM port 1 at 38400 baud"), c.tried);
    EXPECT_TRUE(screen_shows("DVS-SUB DEBUG Error Trap Entry ERL=  64006 ERR= 53 "));
    EXPECT_TRUE(screen_shows("Error accessing DORINFO1.DEF file!"));
    EXPECT_FALSE(screen_shows("Local Console Mode"));
    // Still the starting value from RunParameters; the absent "Local Console Mode" shows that the
    // door did not carry on as a local visit.
    EXPECT_TRUE(visit().run.local_mode);
  }
}

TEST_F(DropFileStartUp, ACarrierGoneOnceTheLineIsOpenEndsTheDoor) {
  fake->end_when_script_ends = false;
  // Half a second falls within the second given to the line before its carrier is looked at, so
  // the opening succeeds and the first look finds the caller gone. That is a normal end, with
  // status ok.
  fake->fake_line().carrier_drop_at = clock().absolute + 0.5;
  std::optional<ProgramEnd> end = start("DORINFO1.DEF", dorinfo("COM1", "38400", "30"));
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, exit_status::ok);
  EXPECT_TRUE(screen_shows("(**CARRIER DROPPED**) Returning to bbs!"));
  EXPECT_TRUE(visit().in.carrier_lost);
}

TEST_F(StartUp, TheStatusRowLeavesTheLocalColourWhiteOnBlack) {
  // Yellow on red beforehand, so the check cannot pass merely because the colour was never
  // touched.
  fake->screen.set_colour(14, 4);
  draw_status_row();
  EXPECT_EQ(fake->screen.colour(), 7);
  EXPECT_EQ(fake->screen.background(), 0);
}

TEST_F(StartUp, NoArgumentShowsTheUsageAndStops) {
  std::optional<int> status;
  try {
    set_up_visit("");
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Command line missing! Aborting!",
                                                      "BBS Usage: DVS.EXE C:\\BBS\\DORINFO1.DEF",
                                                      "Local Console Usage: DVS.EXE /L"}));
  EXPECT_EQ(fake->screen.row_text(1), std::string(80, ' '));  // an empty line comes first
}

// The toss is the first draw after seeding: with DVS_SEED it is the first draw of the
// generator seeded with that number.
TEST_F(StartUp, DvsSeedFixesTheToss) {
  int player_first = 0;
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    seed_random(seed);
    // The expected toss is drawn here straight from the seeded generator; below half the player
    // begins.
    bool expected = rnd() < 0.5f;
    for (int run_no = 0; run_no < 2; ++run_no) {
      install(false);
      seed_random(999);  // whatever state the generator was left in
      set_environment("DVS_SEED", std::to_string(seed));
      clock().absolute += 3600 * run_no + seed;  // a different time of day
      start_local({"kim"});
      EXPECT_EQ(war().game.player_turn, expected);
    }
    player_first += expected;
  }
  // Both outcomes occur among these seeds, so the check above could tell them apart.
  EXPECT_GT(player_first, 0);
  EXPECT_LT(player_first, 20);
}

TEST_F(StartUp, TheTossIsAboutHalfAndHalf) {
  int player_first = 0;
  const int runs = 1000;
  for (int seed = 1; seed <= runs; ++seed) {
    install(false);
    // The seeds are fixed, so the count is the same on every run of the test.
    set_environment("DVS_SEED", std::to_string(seed * 7919));
    start_local({"kim"});
    player_first += war().game.player_turn;
  }
  // Six standard deviations either side of one half.
  EXPECT_GT(player_first, 405);
  EXPECT_LT(player_first, 595);
}

TEST_F(StartUp, TheTossFollowsTheClockWithoutDvsSeed) {
  // A seed left in the environment would give the same toss at every start, and the count would be
  // 0 or 200.
  unset_environment("DVS_SEED");
  int player_first = 0;
  for (int i = 0; i < 200; ++i) {
    install(false);
    // Start times run from 28800 to about 36189 seconds in uneven steps, so whole seconds and
    // fractions both vary.
    clock().absolute = 8 * 3600 + i * 37.13;
    start_local({"kim"});
    player_first += war().game.player_turn;
  }
  EXPECT_GT(player_first, 40);
  EXPECT_LT(player_first, 160);
}

}  // namespace
}  // namespace dvs::testing
