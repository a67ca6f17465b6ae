/*
 * Runs parse_options over tables of command lines: accepted door lines, refused door lines, the
 * --league forms and the --rlogin forms. parse puts a program name before the words of a row and
 * calls the parser, and shown turns the same words into the label of a failure. Refusal texts are
 * compared whole, so a message reworded in options.cpp needs the same change here. The last test
 * reads usage_text instead. The tests share no state and can run in any order.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// The tables name only the fields a case sets; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace dvs {
namespace {

// argv borrows the characters of words, which outlive the call, and the result keeps its own
// strings, so nothing dangles after the return. No null pointer ends argv, so the parser must go
// by argc alone: {"--stdio", "d"} arrives as argc 3.
ParsedOptions parse(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"dvs"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

// The brackets show where a word begins and ends, so an empty one stays visible: {"--socket", "",
// "x"} gives dvs [--socket] [] [x].
std::string shown(const std::vector<std::string>& words) {
  std::string line = "dvs";
  for (const std::string& w : words) line += " [" + w + "]";
  return line;
}

// The rows take in the edges of the grammar: no words at all, a path split at a blank, socket 0 as
// the lowest number, -x as a plain word, and names with two dashes after a bare --.
TEST(Options, AcceptedCommandLines) {
  // Designated initialisers must follow the order in which DoorOptions declares its fields, so
  // moving a field in options.h can stop these rows from compiling.
  const struct {
    std::vector<std::string> words;
    DoorOptions expect;
  } cases[] = {
      {{}, {}},
      {{"/L"}, {.argument = "/L"}},
      {{"/l"}, {.argument = "/l"}},
      {{"/bbs/DORINFO1.DEF"}, {.argument = "/bbs/DORINFO1.DEF"}},
      {{"C:\\My", "BBS\\DORINFO1.DEF"}, {.argument = "C:\\My BBS\\DORINFO1.DEF"}},
      {{"/L", "x"}, {.argument = "/L x"}},
      {{"--stdio", "DORINFO1.DEF"}, {.argument = "DORINFO1.DEF", .stdio = true}},
      {{"--socket", "5", "DOOR32.SYS"}, {.argument = "DOOR32.SYS", .socket_fd = 5}},
      {{"--socket", "0", "x"}, {.argument = "x", .socket_fd = 0}},
      {{"--device", "/dev/ttyUSB0", "DORINFO1.DEF"},
       {.argument = "DORINFO1.DEF", .device = "/dev/ttyUSB0"}},
      {{"--utf8", "--stdio", "d"}, {.argument = "d", .stdio = true, .utf8 = true}},
      {{"--help"}, {.help = true}},
      {{"--watch"}, {.watch = true}},
      {{"--watch", "node3"}, {.watch = true, .watch_id = "node3"}},
      {{"--", "--odd-name"}, {.argument = "--odd-name"}},
      {{"--stdio", "--", "a", "--b"}, {.argument = "a --b", .stdio = true}},
      {{"-x"}, {.argument = "-x"}},
      {{"--alias", "--stdio", "DOOR.SYS"}, {.argument = "DOOR.SYS", .stdio = true, .alias = true}},
      {{"--socket", "5", "--check", "DOOR.SYS"},
       {.argument = "DOOR.SYS", .socket_fd = 5, .check = true}},
      {{"--check", "/L"}, {.argument = "/L", .check = true}},
      {{"--version"}, {.version = true}},
      {{"--bulletin", "html"}, {.bulletin = "html"}},
      {{"--bulletin", "ansi", "/bbs/text/dvs.ans"},
       {.argument = "/bbs/text/dvs.ans", .bulletin = "ansi"}},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = parse(c.words);
    // Ends the test at the first refused line, since its options are only defaults and comparing
    // them would bury the message printed here.
    ASSERT_TRUE(parsed.ok) << shown(c.words) << ": " << parsed.error;
    EXPECT_EQ(parsed.status, 0) << shown(c.words);
    const DoorOptions& got = parsed.options;
    // DoorOptions defines no comparison, so the fields are taken one by one. Those a row does not
    // name hold their defaults, so {"--stdio", "DORINFO1.DEF"} also proves that socket_fd stayed
    // at -1. A new field is covered only when it gets a line here.
    EXPECT_EQ(got.argument, c.expect.argument) << shown(c.words);
    EXPECT_EQ(got.stdio, c.expect.stdio) << shown(c.words);
    EXPECT_EQ(got.socket_fd, c.expect.socket_fd) << shown(c.words);
    EXPECT_EQ(got.device, c.expect.device) << shown(c.words);
    EXPECT_EQ(got.utf8, c.expect.utf8) << shown(c.words);
    EXPECT_EQ(got.help, c.expect.help) << shown(c.words);
    EXPECT_EQ(got.watch, c.expect.watch) << shown(c.words);
    EXPECT_EQ(got.watch_id, c.expect.watch_id) << shown(c.words);
    EXPECT_EQ(got.alias, c.expect.alias) << shown(c.words);
    EXPECT_EQ(got.check, c.expect.check) << shown(c.words);
    EXPECT_EQ(got.version, c.expect.version) << shown(c.words);
    EXPECT_EQ(got.bulletin, c.expect.bulletin) << shown(c.words);
  }
}

// Where a line breaks two rules, the row settles which is reported: {"--check", "--watch"} has no
// drop file either, but the test for forms that stand alone comes first. The socket rows try
// letters, a sign, a digit followed by a letter, eleven digits and an empty word.
TEST(Options, RejectedCommandLinesSayWhyInOneLine) {
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--frobnicate"}, "dvs: unknown option --frobnicate; dvs --help lists them"},
      {{"--frobnicate", "DORINFO1.DEF"}, "dvs: unknown option --frobnicate; dvs --help lists them"},
      {{"--socket"}, "dvs: --socket needs the number of the caller's socket"},
      {{"--socket", "--stdio", "x"}, "dvs: --socket needs the number of the caller's socket"},
      {{"--socket", "abc", "x"},
       "dvs: --socket needs a descriptor number (0 or more), not \"abc\""},
      {{"--socket", "-3", "x"}, "dvs: --socket needs a descriptor number (0 or more), not \"-3\""},
      {{"--socket", "5x", "x"}, "dvs: --socket needs a descriptor number (0 or more), not \"5x\""},
      {{"--socket", "99999999999", "x"},
       "dvs: --socket needs a descriptor number (0 or more), not \"99999999999\""},
      {{"--socket", "", "x"}, "dvs: --socket needs a descriptor number (0 or more), not \"\""},
      {{"--device"}, "dvs: --device needs the path of a serial device"},
      {{"--device", "", "x"}, "dvs: --device needs the path of a serial device"},
      {{"--device", "--utf8", "x"}, "dvs: --device needs the path of a serial device"},
      {{"DORINFO1.DEF", "--stdio"},
       "dvs: --stdio must stand before the drop file; dvs --help lists the options"},
      {{"--watch", "a", "b"}, "dvs: --watch takes one ID at most"},
      {{"--stdio", "--socket", "4", "x"},
       "dvs: --stdio and --socket each name where the caller is; give one"},
      {{"--check"}, "dvs: --check needs the drop file (or /L) the door would be started with"},
      {{"--bulletin"}, "dvs: --bulletin needs a format: ansi, text or html"},
      {{"--bulletin", "pdf"},
       "dvs: there is no bulletin format \"pdf\"; the formats are ansi, text and html"},
      {{"--bulletin", "text", "a", "b"}, "dvs: --bulletin writes one file at most"},
      {{"--check", "--watch"}, "dvs: --watch, --check and --bulletin each stand alone; give one"},
      {{"--bulletin", "html", "--check", "x"},
       "dvs: --watch, --check and --bulletin each stand alone; give one"},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = parse(c.words);
    EXPECT_FALSE(parsed.ok) << shown(c.words);
    // Written as a number and not as exit_status::usage, so a change to that constant shows up
    // here.
    EXPECT_EQ(parsed.status, 2) << shown(c.words);
    EXPECT_EQ(parsed.error, c.error) << shown(c.words);
    // Holds the rule that an error is one line, also where the message quotes a word from the
    // command line.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << shown(c.words);
  }
}

TEST(Options, TheLeagueForms) {
  // An empty error marks a row that must be accepted; refused rows leave expect at {} because it
  // is not looked at. The last row shows that place matters: after --stdio, --league is no longer
  // the first word and is refused.
  const struct {
    std::vector<std::string> words;
    LeagueOptions expect;
    std::string error;
  } cases[] = {
      {{"--league", "send"}, {.command = "send"}, ""},
      {{"--league", "status", "--records", "/bbs/dvs"},
       {.command = "status", .records = "/bbs/dvs"},
       ""},
      {{"--league", "toss", "--from", "21:1/101@fidonet", "--protected", "1", "/in/a.dvl",
        "/in/b.dvl"},
       {.command = "toss",
        .from = "21:1/101@fidonet",
        .protected_session = 1,
        .files = {"/in/a.dvl", "/in/b.dvl"}},
       ""},
      {{"--league", "toss", "--protected", "0", "x.dvl"},
       {.command = "toss", .protected_session = 0, .files = {"x.dvl"}},
       ""},
      {{"--league"}, {}, "dvs: --league needs send, toss or status; dvs --help lists them"},
      {{"--league", "play"}, {}, "dvs: --league needs send, toss or status; dvs --help lists them"},
      {{"--league", "send", "x.dvl"}, {}, "dvs: --league send takes no file"},
      {{"--league", "toss", "--protected", "yes"},
       {},
       "dvs: --protected is 1 (a password-protected session) or 0"},
      {{"--league", "toss", "--from"}, {}, "dvs: --from needs a value"},
      {{"--league", "toss", "--from", "21:1/101"},
       {},
       "dvs: --from and --protected tell of the session that brought the files named"},
      {{"--league", "toss", "--quiet"},
       {},
       "dvs: unknown option --quiet of --league; dvs --help lists them"},
      {{"--stdio", "--league", "send"},
       {},
       "dvs: --league stands first: dvs --league send|toss|status"},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = parse(c.words);
    // Covers both kinds of row: with an empty error ok has to be true, with a text it has to be
    // false.
    EXPECT_EQ(parsed.ok, c.error.empty()) << shown(c.words);
    EXPECT_EQ(parsed.error, c.error) << shown(c.words);
    // A refused line carries default options, so the comparisons below would say nothing about it.
    if (!parsed.ok) {
      EXPECT_EQ(parsed.status, 2) << shown(c.words);
      continue;
    }
    const LeagueOptions& got = parsed.options.league_options;
    EXPECT_TRUE(parsed.options.league) << shown(c.words);
    EXPECT_EQ(got.command, c.expect.command) << shown(c.words);
    EXPECT_EQ(got.records, c.expect.records) << shown(c.words);
    EXPECT_EQ(got.from, c.expect.from) << shown(c.words);
    // Rows without --protected expect -1, which keeps "not said" apart from a given 0.
    EXPECT_EQ(got.protected_session, c.expect.protected_session) << shown(c.words);
    // Vectors compare in order, so /in/a.dvl has to come out before /in/b.dvl, as named.
    EXPECT_EQ(got.files, c.expect.files) << shown(c.words);
  }
}

// --records may stand before --rlogin because the pair is tested after the options have been read.
// --rlogin --check passes with no drop file, though --check alone is refused. The --utf8 row
// proves only that the option is let through, as its value is not compared.
TEST(Options, TheDoorServerForms) {
  // These rows hold just check and records in place of a whole DoorOptions; again an empty error
  // means accepted.
  const struct {
    std::vector<std::string> words;
    bool check;
    std::string records, error;
  } cases[] = {
      {{"--rlogin"}, false, "", ""},
      {{"--rlogin", "--records", "/var/games/dvs"}, false, "/var/games/dvs", ""},
      {{"--records", "/srv/dvs", "--rlogin", "--check"}, true, "/srv/dvs", ""},
      {{"--rlogin", "--check"}, true, "", ""},
      {{"--rlogin", "--utf8"}, false, "", ""},
      {{"--rlogin", "DORINFO1.DEF"},
       false,
       "",
       "dvs: --rlogin takes no drop file: the caller's start-up gives the visit"},
      {{"--rlogin", "--stdio"},
       false,
       "",
       "dvs: --rlogin takes only --records DIR, --check and --utf8"},
      {{"--rlogin", "--socket", "3"},
       false,
       "",
       "dvs: --rlogin takes only --records DIR, --check and --utf8"},
      {{"--rlogin", "--watch"},
       false,
       "",
       "dvs: --rlogin takes only --records DIR, --check and --utf8"},
      {{"--rlogin", "--records"}, false, "", "dvs: --records needs the records folder"},
      {{"--records", "/srv/dvs", "DORINFO1.DEF"},
       false,
       "",
       "dvs: --records goes with --rlogin (or --league)"},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = parse(c.words);
    EXPECT_EQ(parsed.ok, c.error.empty()) << shown(c.words) << parsed.error;
    EXPECT_EQ(parsed.error, c.error) << shown(c.words);
    if (!parsed.ok) continue;
    // The accepted rows all contain --rlogin, so the flag needs no column in the table.
    EXPECT_TRUE(parsed.options.rlogin) << shown(c.words);
    EXPECT_EQ(parsed.options.check, c.check) << shown(c.words);
    EXPECT_EQ(parsed.options.records, c.records) << shown(c.words);
  }
}

TEST(Options, UsageNamesEveryFormInFewLines) {
  std::string usage = usage_text();
  // Each phrase may be found anywhere in the text, so the order of the lines is free but the
  // spelling of a form is not.
  for (const char* form : {"dvs /L",
                           "dvs DORINFO1.DEF",
                           "COM0",
                           "dvs --stdio DROPFILE",
                           "dvs DOOR32.SYS",
                           "--socket FD",
                           "--device PATH",
                           "--utf8",
                           "--watch ID",
                           "dvs --watch ",
                           "--tune N --wav FILE",
                           "--help",
                           "DOOR.SYS",
                           "CHAIN.TXT",
                           "--alias",
                           "--check",
                           "--bulletin FORMAT [FILE]",
                           "--version",
                           "dvs --league send",
                           "dvs --league toss",
                           "--protected 1|0",
                           "dvs --rlogin [--check] [--records DIR]"})
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  std::istringstream lines(usage);
  int count = 0;
  // getline drops the newline, so size is the width of the text alone; the text is plain ASCII,
  // which makes bytes and columns agree.
  for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_LE(count, 25);
}

}  // namespace
}  // namespace dvs
