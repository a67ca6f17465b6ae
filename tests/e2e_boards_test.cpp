// The real dvs binary started by boards that write DOOR.SYS (52 and 31 lines) or CHAIN.TXT,
// with the caller on a socket and on a pseudo-terminal as they start native doors: the name,
// minutes, colour and board come from the right lines, the game is recorded, --alias greets
// and records the handle, and `dvs --watch` shows the node.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;

// Ends every line in CR LF, the last one too, so an empty entry becomes a blank line and the
// entries after it keep their line numbers.
std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// DOOR.SYS as a board writes it: port, node, name, seconds and minutes left, graphics, and
// from line 32 on (the 52-line layout) the sysop and the handle.
std::string door_sys(const std::string& port, const std::string& node, const std::string& name,
                     const std::string& seconds, const std::string& minutes,
                     const std::string& graphics, bool long_layout, const std::string& handle) {
  std::vector<std::string> lines = {
      port,       "38400", "8",       node,     "38400", "Y",    "N",   "Y",
      "Y",        name,    "ANYTOWN", "555",    "555",   "PASS", "100", "12",
      "12/15/26", seconds, minutes,   graphics, "24",    "N",    "1",   "1",
      "12/31/99", "42",    "Z",       "0",      "0",     "0",    "9999"};
  if (long_layout) {
    std::vector<std::string> more = {
        "01/01/80", "/bbs",  "/bbs/gen", "ARTHUR DENT", handle, "00:00", "Y", "N", "Y", "7", "0",
        "12/15/26", "10:00", "09:00",    "9999",        "0",    "0",     "0", "",  "0", "0"};
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines_of(lines);
}

// CHAIN.TXT as WWIV and Synchronet write it.
std::string chain_txt(const std::string& handle, const std::string& name, const std::string& ansi,
                      const std::string& seconds, const std::string& board) {
  return lines_of(
      {"42",       handle,         name,           "",           "30",       "M",     "0.00",
       "12/15/26", "80",           "25",           "100",        "0",        "0",     ansi,
       "1",        seconds,        "/sbbs/gfiles", "/sbbs/data", "node.log", "38400", "1",
       board,      "Ford Prefect", "36000",        "120",        "0",        "0",     "0",
       "0",        "8N1",          "38400",        "5"});
}

// Gives each test a temporary folder that serves both as the place for its drop files and as
// XDG_RUNTIME_DIR, and puts the test process's environment back afterwards.
class BoardsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-boards-XXXXXX";
    folder_ = mkdtemp(dir_template);
    // The doors' watch sockets go here, for `dvs --watch` to find.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the setenv below, which may invalidate the pointer getenv returned.
    if (runtime) old_runtime_ = runtime;
    had_runtime_ = runtime != nullptr;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (had_runtime_) {
      setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    } else {
      // A variable that was unset is unset again, since setting it to an empty string would leave
      // a different environment for later tests in this process.
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  fs::path folder_;
  std::string old_runtime_;
  // Tells a variable that was unset from one that was set but empty; old_runtime_ is empty in both
  // cases.
  bool had_runtime_ = false;
};

// Answers every question as a caller would, quits the game at the command prompt and declines
// another; returns the door's exit status.
std::optional<int> play_and_quit(Caller& caller) {
  // Each question is matched against the end of the text, so it is written without trailing
  // blanks, and a tail such as "for Help -=>" is enough to recognise the command prompt.
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"*[ Press any Key ]*", " "},
      {"Do you want the ANSI sound effects? [Y/N] -=>", "n"},
      {"Art thou a [K] King or a [Q] Queen? -=>", "k"},
      {"What name shall you be known by sire? -=>", "Bob\r"},
      {"Is this OK? [y/N] -=>", "y"},
      {"for Help -=>", "q"},
      {"QUIT!? (You Lose) Are you SURE? -=>", "y"},
      {"Play again? [Y/N] -=>", "n"}};
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!caller.exited() && std::chrono::steady_clock::now() < deadline) {
    // Keeps reading until pump reports nothing more, so that the text is compared once the door
    // has paused rather than halfway through a question.
    while (caller.pump(150)) {
    }
    std::string text = without_ansi(caller.received_since_mark());
    // Drops the blanks after the prompt. When the text is empty or all blanks, find_last_not_of
    // gives npos, and npos + 1 wraps to 0, which leaves an empty string that matches no question.
    text.resize(text.find_last_not_of(' ') + 1);
    for (const auto& [question, keys] : answers) {
      if (text.size() < question.size() ||
          text.compare(text.size() - question.size(), question.size(), question) != 0)
        continue;
      // The mark is set before the keys go out, so the question just answered is not matched again
      // on the next round and whatever the keys bring back counts as new text.
      caller.mark();
      caller.send(keys);
      break;
    }
  }
  // Also reached when the 120 seconds run out with the door still running; callers compare the
  // result with 0.
  return caller.exit_status(5s);
}

// The time the first command prompt shows, in seconds.
std::optional<int> prompt_time(const std::string& text) {
  size_t at = text.find("Time:");
  if (at == std::string::npos) return std::nullopt;
  // Skips the five characters of "Time:" and reads at most the next 12. For example " 44:58" gives
  // 44 * 60 + 58 = 2698.
  return seconds_of(text.substr(at + 5, 12));
}

// Plays one whole game per case and checks what the door made of the drop file in three places:
// the text the caller received, the exit status and the record files.
TEST_F(BoardsEndToEnd, DoorSysAndChainTxtCallersOnASocketAndOnATerminal) {
  struct Case {
    const char* what;
    const char* file_name;
    std::string text;
    Caller::Via via;
    bool alias;
    const char* greeted;   // as the welcome says it
    const char* recorded;  // the statistics' name
    const char* board;     // as the farewell says it
    // The limit the door should take from the file. Seconds above zero win over the minutes line:
    // "1200" with "99" gives 20. With "0" or "-1" the minutes line counts, giving 30 and 25.
    int minutes;
    bool colour;
  };
  // Names are expected recapitalised ("bob smith" as "Bob Smith") and greeted by their first word.
  // DOOR.SYS cases expect "The Board", while CHAIN.TXT gives its own board name. With --alias the
  // handle replaces the name, unless it is empty.
  const Case cases[] = {
      {"DOOR.SYS 52 lines on a socket", "DOOR.SYS",
       door_sys("COM1:", "3", "ANN LEE", "2700", "45", "GR", true, "Annie"), Caller::Via::socket,
       false, "Ann", "Ann Lee", "The Board", 45, true},
      {"DOOR.SYS 52 lines on a terminal", "door.sys",
       door_sys("COM0:", "3", "ANN LEE", "0", "30", "RIP", true, "Annie"), Caller::Via::pty, false,
       "Ann", "Ann Lee", "The Board", 30, true},
      {"DOOR.SYS 31 lines on a socket", "DOOR.SYS",
       door_sys("COM2", "4", "bob smith", "1200", "99", "NG", false, ""), Caller::Via::socket,
       false, "Bob", "Bob Smith", "The Board", 20, false},
      {"DOOR.SYS 31 lines on a terminal", "DOOR.SYS",
       door_sys("COM0:", "4", "bob smith", "-1", "25", "7E", false, ""), Caller::Via::pty, false,
       "Bob", "Bob Smith", "The Board", 25, false},
      {"CHAIN.TXT on a socket", "CHAIN.TXT",
       chain_txt("Zaph", "Zaphod Beeblebrox", "1", "2400", "Heart of Gold BBS"),
       Caller::Via::socket, false, "Zaphod", "Zaphod Beeblebrox", "Heart Of Gold Bbs", 40, true},
      {"CHAIN.TXT on a terminal", "chain.txt",
       chain_txt("Zaph", "Zaphod Beeblebrox", "0", "1800", "Heart of Gold BBS"), Caller::Via::pty,
       false, "Zaphod", "Zaphod Beeblebrox", "Heart Of Gold Bbs", 30, false},
      {"DOOR.SYS with --alias", "DOOR.SYS",
       door_sys("COM1:", "3", "ANN LEE", "2700", "45", "GR", true, "dark annie"),
       Caller::Via::socket, true, "Dark", "Dark Annie", "The Board", 45, true},
      {"CHAIN.TXT with --alias on a terminal", "CHAIN.TXT",
       chain_txt("Zaph", "Zaphod Beeblebrox", "1", "2400", "Heart of Gold BBS"), Caller::Via::pty,
       true, "Zaph", "Zaph", "Heart Of Gold Bbs", 40, true},
      {"--alias with an empty handle", "DOOR.SYS",
       door_sys("COM1:", "3", "ANN LEE", "2700", "45", "GR", true, ""), Caller::Via::socket, true,
       "Ann", "Ann Lee", "The Board", 45, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so a name found in the statistics cannot have been recorded by
    // an earlier one.
    fs::path node = folder_ / ("node" + std::to_string(++n));
    fs::create_directory(node);
    std::ofstream(node / c.file_name, std::ios::binary) << c.text;
    std::vector<std::string> args;
    args.push_back(c.via == Caller::Via::socket ? "--socket" : "--stdio");
    if (c.via == Caller::Via::socket) args.push_back("5");
    if (c.alias) args.push_back("--alias");
    args.push_back(c.file_name);
    Caller caller(node, c.via, args);
    ASSERT_TRUE(caller.started());
    EXPECT_EQ(play_and_quit(caller), 0) << without_ansi(caller.received()) << caller.errors();
    std::string text = without_ansi(caller.received());
    EXPECT_NE(text.find(std::string("Welcome to Dravons and Slingards ") + c.greeted + "!"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Running on " + std::string(c.board) + " courtesy of "), std::string::npos)
        << text;
    std::optional<int> shown = prompt_time(text);
    ASSERT_TRUE(shown.has_value()) << text;
    EXPECT_LE(*shown, c.minutes * 60);
    // The clock runs while the opening questions are answered, so up to two minutes may be gone:
    // for 45 minutes the prompt must show more than 2580 and at most 2700 seconds.
    EXPECT_GT(*shown, c.minutes * 60 - 120);
    // Searched in the raw bytes, because without_ansi would remove the very sequence looked for: a
    // reset followed by a foreground colour.
    EXPECT_EQ(caller.received().find("\x1b[0;3") != std::string::npos, c.colour);
    EXPECT_NE(without_ansi(caller.received()).find("Returning to " + std::string(c.board) + "..."),
              std::string::npos);
    std::string stats = read_file(node / "DVS-user.dat").value_or("");
    // The line break before and the comma after pin the match to a whole name at the start of a
    // line, so a longer name containing it does not pass.
    EXPECT_NE(stats.find("\r\n" + std::string(c.recorded) + ","), std::string::npos) << stats;
    EXPECT_NE(read_file(node / "DVS.dat").value_or("").find("King Computer"), std::string::npos);
  }
}

// Every format's node reaches the NODE column of `dvs --watch`.
TEST_F(BoardsEndToEnd, TheWatchListingShowsTheNodeFromTheDropFile) {
  // DORINFO4.DEF is the odd one: its node comes from the digit in the file name, so dorinfo_text
  // is given none.
  const struct {
    const char* file_name;
    std::string text;
    const char* node;
  } cases[] = {
      {"DOOR.SYS", door_sys("COM1:", "17", "ANN LEE", "2700", "45", "GR", true, ""), "17"},
      {"CHAIN.TXT", chain_txt("Zaph", "Zaphod B", "1", "2400", "Heart"), "5"},
      {"DORINFO4.DEF", dorinfo_text("COM1", "38400", "ann", "lee", "1", "30"), "4"},
      {"DOOR32.SYS", door32_text(2, 5, "Ann Lee", "30", 1), "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    std::ofstream(folder_ / c.file_name, std::ios::binary) << c.text;
    std::vector<std::string> args = {"--socket", "5", c.file_name};
    // DOOR32.SYS carries the connection type and socket handle itself, so --socket is left out.
    if (std::string(c.file_name) == "DOOR32.SYS") args = {c.file_name};
    Caller caller(folder_, Caller::Via::socket, args);
    ASSERT_TRUE(caller.started());
    // The door is now waiting for a key, so it is still running when the listing is taken.
    ASSERT_TRUE(caller.until_text("*[ Press any Key ]*")) << without_ansi(caller.received());
    std::string listing =
        run_command("XDG_RUNTIME_DIR='" + folder_.string() + "' " + DVS_BINARY + " --watch 2>&1");
    std::string pid = std::to_string(caller.pid());
    // The newline before and the space after keep pid 123 from matching within 1234 or 5123. The
    // match starts at the newline, hence row + 1 below.
    size_t row = listing.find("\n" + pid + " ");
    ASSERT_NE(row, std::string::npos) << listing;
    std::string line = listing.substr(row + 1, listing.find('\n', row + 1) - row - 1);
    // The width 31 in the format leaves room for the terminating null in each buffer.
    char id[32], node[32];
    ASSERT_EQ(std::sscanf(line.c_str(), "%31s %31s", id, node), 2) << line;
    EXPECT_EQ(std::string(node), c.node) << listing;
    // The sysop ends it from outside; the door goes as a signal ends it.
    ASSERT_EQ(kill(caller.pid(), SIGTERM), 0);
    // SIGTERM is 15, so 143 is expected. Waiting here also means the door is gone before its drop
    // file is removed and the next case starts in the same folder.
    EXPECT_EQ(caller.exit_status(10s), 128 + SIGTERM);
    fs::remove(folder_ / c.file_name);
  }
}

}  // namespace
