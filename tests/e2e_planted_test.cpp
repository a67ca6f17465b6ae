// The real dvs binary on a node others can reach: links, named pipes and folders planted in the
// records folder, watch folders made by another user, a caller who asks for compression, a clock
// that jumps, and the signals a host may send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

class PlantedEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-planted-XXXXXX";
    folder_ = mkdtemp(dir_template);
    fs::create_directory(folder_ / "board");
    fs::create_directory(folder_ / "elsewhere");
    write("board/DORINFO1.DEF", dorinfo_text("COM1", "38400", "ann", "lee", "1", "30"));
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string file(const std::string& name) { return read_file(folder_ / name).value_or(""); }
  fs::path board() const { return folder_ / "board"; }

  fs::path folder_;
};

// Links and special files planted where the door keeps its records: the door stops before the
// caller plays, with the file access error and what it found, without blocking, without showing
// or copying a file it was pointed at, and without making any file outside its folder.
TEST_F(PlantedEndToEnd, LinksAndSpecialFilesInTheRecordsFolderStopTheDoor) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& board, const fs::path& elsewhere)> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"the scoreboard linked to a private file",
       [](const fs::path& b, const fs::path& e) {
         std::ofstream(e / "private") << "root's secret\r\n";
         chmod((e / "private").c_str(), 0600);
         fs::create_symlink(e / "private", b / "DVS-best.asc");
       },
       "write DVS-best.asc: not a regular file (a symbolic link)"},
      {"a dangling lock",
       [](const fs::path& b, const fs::path& e) {
         fs::create_symlink(e / "made-by-the-door", b / "DVS.lck");
       },
       "open DVS.lck: not a regular file (a symbolic link)"},
      {"dangling game records",
       [](const fs::path& b, const fs::path& e) {
         fs::create_symlink(e / "made-by-the-door", b / "DVS.dat");
       },
       "write DVS.dat: not a regular file (a symbolic link)"},
      {"a dangling last month",
       [](const fs::path& b, const fs::path& e) {
         fs::create_symlink(e / "made-by-the-door", b / "DVS-last.asc");
       },
       "write DVS-last.asc: not a regular file (a symbolic link)"},
      {"linked statistics",
       [](const fs::path& b, const fs::path& e) {
         std::ofstream(e / "stats") << "12-01-2026\r\n 0 \r\n";
         fs::create_symlink(e / "stats", b / "DVS-user.dat");
       },
       "write DVS-user.dat: not a regular file (a symbolic link)"},
      {"a named pipe for the statistics",
       [](const fs::path& b, const fs::path&) { mkfifo((b / "DVS-user.dat").c_str(), 0666); },
       "write DVS-user.dat: not a regular file (a named pipe)"},
      {"a named pipe for the lock",
       [](const fs::path& b, const fs::path&) { mkfifo((b / "DVS.lck").c_str(), 0666); },
       "open DVS.lck: not a regular file (a named pipe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"DVS-best.asc", "DVS.lck", "DVS.dat", "DVS-last.asc", "DVS-user.dat"})
      fs::remove(board() / name);
    std::error_code ec;
    fs::remove(folder_ / "elsewhere" / "made-by-the-door", ec);
    c.plant(board(), folder_ / "elsewhere");
    std::vector<fs::path> elsewhere_before;
    for (const auto& e : fs::directory_iterator(folder_ / "elsewhere"))
      elsewhere_before.push_back(e.path());

    Caller caller(board(), Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
    ASSERT_TRUE(caller.started());
    auto status = caller.exit_status(20s);
    ASSERT_TRUE(status.has_value()) << "the door did not stop";
    EXPECT_EQ(*status, 1);
    std::string seen = without_ansi(caller.received());
    EXPECT_NE(seen.find("FILE ACCESS ERROR - STOPPING"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("root's secret"), std::string::npos);
    EXPECT_EQ(seen.find("ANSI sound"), std::string::npos) << "the caller did not get to play";
    EXPECT_NE(caller.errors().find(std::string("dvs: record files: ") + c.reason),
              std::string::npos)
        << caller.errors();
    std::vector<fs::path> elsewhere_after;
    for (const auto& e : fs::directory_iterator(folder_ / "elsewhere"))
      elsewhere_after.push_back(e.path());
    EXPECT_EQ(elsewhere_after.size(), elsewhere_before.size()) << "a file was made outside";
    EXPECT_FALSE(fs::exists(board() / "DVS-last.asc") && !fs::is_symlink(board() / "DVS-last.asc"))
        << "something was copied to last month's scoreboard";
  }
}

// DVS.LOG is a plain file of the folder or nothing: a link, a named pipe or a folder in its place
// would lose every line the door logs, or write them elsewhere. The door stops before the caller
// plays, as for a record file, without blocking and without writing through the link; `dvs
// --check` says it would.
TEST_F(PlantedEndToEnd, AnErrorLogThatIsNoPlainFileStopsTheDoorAndFailsTheCheck) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& log, const fs::path& elsewhere)> plant;
    const char* kind;
  };
  const Case cases[] = {
      {"a link to a file",
       [](const fs::path& log, const fs::path& e) {
         std::ofstream(e / "log");
         fs::create_symlink(e / "log", log);
       },
       "a symbolic link"},
      {"a link to nothing",
       [](const fs::path& log, const fs::path& e) { fs::create_symlink(e / "made", log); },
       "a symbolic link"},
      {"a named pipe", [](const fs::path& log, const fs::path&) { mkfifo(log.c_str(), 0666); },
       "a named pipe"},
      {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); },
       "a folder"},
  };
  const std::string check = "cd '" + board().string() + "' && '" + DVS_BINARY +
                            "' --stdio --check DORINFO1.DEF </dev/null 2>&1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(board() / "DVS.LOG", ec);
    fs::remove_all(folder_ / "elsewhere", ec);
    fs::create_directory(folder_ / "elsewhere");
    c.plant(board() / "DVS.LOG", folder_ / "elsewhere");
    const std::string reason = "error log: open DVS.LOG: not a regular file ("s + c.kind + ")";

    Caller caller(board(), Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
    ASSERT_TRUE(caller.started());
    auto status = caller.exit_status(20s);
    ASSERT_TRUE(status.has_value()) << "the door did not stop";
    EXPECT_EQ(*status, 1);
    std::string seen = without_ansi(caller.received());
    EXPECT_NE(seen.find("FILE ACCESS ERROR - STOPPING"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("ANSI sound"), std::string::npos) << "the caller did not get to play";
    EXPECT_NE(caller.errors().find("dvs: " + reason), std::string::npos) << caller.errors();
    if (fs::exists(folder_ / "elsewhere" / "log")) {
      EXPECT_EQ(file("elsewhere/log"), "") << "a line went through the link";
    }
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere" / "made"));

    auto [report, check_status] = shell(check);
    EXPECT_EQ(check_status, 1) << report;
    EXPECT_NE(report.find("\ndvs would not start: " + reason + "\n"), std::string::npos) << report;
  }
}

}  // namespace

namespace {

// A drop file that is a named pipe or a terminal would hold the start-up for ever; a DOOR32.SYS
// whose telnet handle is the board's own terminal would play there beside the board. Each stops
// the door at once with the drop file's message, and the reason on stderr.
TEST_F(PlantedEndToEnd, DropFilesThatCannotBeUsedStopTheDoorAtOnce) {
  struct Case {
    const char* what;
    const char* name;
    std::function<void(const fs::path&)> plant;
    Caller::Via via;
    const char* reason;
  };
  const Case cases[] = {
      {"a named pipe", "DORINFO1.DEF", [](const fs::path& p) { mkfifo(p.c_str(), 0666); },
       Caller::Via::socket, "DORINFO1.DEF: not a regular file"},
      {"the terminal", "DOOR32.SYS", [](const fs::path& p) { fs::create_symlink("/dev/tty", p); },
       Caller::Via::pty, "DOOR32.SYS: not a regular file"},
      {"a telnet handle that is the board's terminal", "DOOR32.SYS",
       [](const fs::path& p) {
         std::ofstream(p, std::ios::binary) << door32_text(2, 0, "Ann Lee", "30", 1);
       },
       Caller::Via::pty, "line 2 names handle 0, which is not an open socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(board() / c.name);
    c.plant(board() / c.name);
    std::vector<std::string> options = {c.name};
    if (c.via == Caller::Via::socket) options = {"--socket", "5", c.name};
    Caller caller(board(), c.via, options);
    ASSERT_TRUE(caller.started());
    auto status = caller.exit_status(10s);
    ASSERT_TRUE(status.has_value()) << "the door did not stop";
    EXPECT_EQ(*status, 1);
    // On the local screen: here stderr, or the terminal the door was started on.
    std::string local = caller.errors() + without_ansi(caller.received());
    EXPECT_NE(local.find("Error accessing DORINFO1.DEF file!"), std::string::npos) << local;
    EXPECT_NE(caller.errors().find(c.reason), std::string::npos) << caller.errors();
    EXPECT_EQ(without_ansi(caller.received()).find("Welcome"), std::string::npos);
    fs::remove(board() / c.name);
  }
}

}  // namespace

namespace {

// A telnet caller asks to compress what he sends and sends a stream that would inflate to
// megabytes of 'Z': the door takes out the request and takes the rest as it came, so the name
// he types holds none of it and the door answers at once.
TEST_F(PlantedEndToEnd, ACallerCannotTurnOnCompressionOfHisInput) {
  Caller caller(board(), Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"*[ Press any Key ]*", " "},
      {"Do you want the ANSI sound effects? [Y/N] -=> ", "n"},
      {"Art thou a [K] King or a [Q] Queen? -=> ", "k"}};
  std::string deflated =
      "\x78\xda\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\x9e\xeb\x1f\xc4\x10\xbe\x40\x01";
  deflated.resize(19);
  deflated.append(1015, '\0');
  deflated += "\x7c\x06\xba\x69\x54\x61";  // zlib's stream of a megabyte of 'Z'
  ASSERT_TRUE(caller.until(
      [&](const std::string&) {
        std::string text = without_ansi(caller.received_since_mark());
        if (text.find("What name shall you be known by sire? -=> ") != std::string::npos)
          return true;
        for (const auto& [question, keys] : answers) {
          if (text.size() >= question.size() &&
              text.compare(text.size() - question.size(), question.size(), question) == 0) {
            caller.mark();
            caller.send(keys);
          }
        }
        return false;
      },
      60s))
      << without_ansi(caller.received());
  caller.mark();
  std::string wire = "\xff\xfa\x56\xff\xf0"s;
  for (int i = 0; i < 20; ++i) wire += deflated;  // twenty megabytes, were it inflated
  caller.send(wire);
  caller.send("\rn");  // the name is not taken: asked again
  ASSERT_TRUE(caller.until_text("Is this OK? [y/N] -=> ", 20s)) << without_ansi(caller.received());
  EXPECT_EQ(caller.received_since_mark().find("ZZZZ"), std::string::npos);
  // What the door spent on it: well under a second of its processor.
  std::string stat = read_file("/proc/" + std::to_string(caller.pid()) + "/stat").value_or("");
  size_t close_paren = stat.rfind(')');
  ASSERT_NE(close_paren, std::string::npos);
  std::istringstream fields(stat.substr(close_paren + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime and stime
  EXPECT_LT(ticks, sysconf(_SC_CLK_TCK)) << ticks << " ticks";
  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
}

}  // namespace

namespace {

// The time left of the last command prompt the caller was shown, in seconds.
std::optional<int> prompt_time(const std::string& received) {
  std::string text = without_ansi(received);
  size_t at = text.rfind("Time:");
  if (at == std::string::npos) return std::nullopt;
  return seconds_of(text.substr(at + 5));
}

// The time of day is stepped under the door (libfaketime): back across midnight, then eleven
// hours on. The caller's time left goes on as if nothing had happened.
TEST_F(PlantedEndToEnd, ASteppedClockNeitherShortensNorLengthensAVisit) {
  if (access(DVS_FAKETIME_LIBRARY, R_OK) != 0)
    FAIL() << "libfaketime is needed (scripts/setup installs faketime)";
  const auto [preloaded, library] = preload(DVS_FAKETIME_LIBRARY);
  fs::path clock_file = folder_ / "clock";
  write("clock", "@2026-12-17 00:00:10\n");
  setenv(preloaded.c_str(), library.c_str(), 1);
  setenv("FAKETIME_TIMESTAMP_FILE", clock_file.c_str(), 1);
  setenv("FAKETIME_NO_CACHE", "1", 1);
  setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);  // as a real clock step leaves it
  Caller caller(board(), Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  for (const char* name : {preloaded.c_str(), "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE",
                           "FAKETIME_DONT_FAKE_MONOTONIC"})
    unsetenv(name);
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
  std::optional<int> first = prompt_time(caller.received());
  ASSERT_TRUE(first.has_value()) << without_ansi(caller.received());
  EXPECT_LE(*first, 30 * 60);

  for (const char* step : {"@2026-12-16 23:59:40\n", "+11h\n"}) {
    SCOPED_TRACE(step);
    write("clock", step);
    caller.pump(1500);
    caller.mark();
    caller.send("\r");  // the status screen again, with the time left
    ASSERT_TRUE(caller.until_text(command_prompt)) << without_ansi(caller.received_since_mark());
    EXPECT_EQ(without_ansi(caller.received_since_mark()).find("TIME LIMIT"), std::string::npos);
    std::optional<int> now = prompt_time(caller.received());
    ASSERT_TRUE(now.has_value());
    EXPECT_LE(*now, *first);
    EXPECT_GE(*now, *first - 60);
  }
  EXPECT_FALSE(caller.exited());
  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
}

// Signals a host may send beyond interrupt, terminate and hang-up end the door as those do:
// the caller's terminal is put back, the watch socket removed, and the reason said.
TEST_F(PlantedEndToEnd, OtherSignalsEndTheDoorCleanly) {
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  for (int sig : {SIGUSR1, SIGALRM, SIGXCPU}) {
    SCOPED_TRACE(strsignal(sig));
    Caller caller(board(), Caller::Via::pty, {"--stdio", "DORINFO1.DEF"});
    ASSERT_TRUE(caller.started());
    ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
    fs::path socket = folder_ / "dvs" / (std::to_string(caller.pid()) + ".sock");
    EXPECT_TRUE(fs::exists(socket));
    kill(caller.pid(), sig);
    EXPECT_EQ(caller.exit_status(10s), 128 + sig);
    termios modes{};
    ASSERT_EQ(tcgetattr(caller.fd(), &modes), 0);
    EXPECT_TRUE(modes.c_lflag & ECHO) << "the board's terminal is put back";
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_NE(caller.errors().find(std::string("dvs: stopped by signal ") + std::to_string(sig) +
                                   " (" + strsignal(sig) + ")"),
              std::string::npos)
        << caller.errors();
  }
  unsetenv("XDG_RUNTIME_DIR");
}

// A file size limit reached while the records are written: the write fails, the door stops with
// the file access error and why, and the records it had are whole.
TEST_F(PlantedEndToEnd, AFileSizeLimitStopsTheDoorWithItsReason) {
  Caller caller(board(), Caller::Via::pty, {"--stdio", "DORINFO1.DEF"}, "7",
                {"/usr/bin/prlimit", "--fsize=300", "--"});
  ASSERT_TRUE(caller.started());
  // The game is quit at its first prompt and recorded; that is where the limit is met.
  play_to_prompt(caller, {"q"});
  auto status = caller.exit_status(20s);
  ASSERT_TRUE(status.has_value()) << without_ansi(caller.received());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(without_ansi(caller.received()).find("FILE ACCESS ERROR - STOPPING"),
            std::string::npos);
  EXPECT_NE(caller.errors().find("File too large"), std::string::npos) << caller.errors();
  for (const auto& entry : fs::directory_iterator(board()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace

namespace {

// Another user made the watch folders first: the door will not put its socket there and says
// so; the real dvs --watch passes them over and says why.
TEST_F(PlantedEndToEnd, WatchFoldersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to play a second user";
  struct Case {
    const char* what;
    fs::path folder;      // made by the other user
    const char* runtime;  // XDG_RUNTIME_DIR, or none
    std::string named;    // as the door and the client name it
  };
  fs::create_directory(folder_ / "shared");
  chmod((folder_ / "shared").c_str(), 01777);
  const Case cases[] = {
      {"the records folder's", board() / ".dvs-watch" / std::to_string(geteuid()), nullptr,
       ".dvs-watch/" + std::to_string(geteuid())},
      {"a shared runtime folder's", folder_ / "shared" / "dvs", "shared",
       (folder_ / "shared" / "dvs").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the users' shared folder, the other user made this user's folder first.
    fs::create_directories(c.folder);
    ASSERT_EQ(chmod(c.folder.parent_path().c_str(), 01777), 0);
    ASSERT_EQ(chown(c.folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(c.folder.c_str(), 0755), 0);
    if (c.runtime)
      setenv("XDG_RUNTIME_DIR", (folder_ / c.runtime).c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    Caller caller(board(), Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
    ASSERT_TRUE(caller.started());
    ASSERT_TRUE(caller.until_text("*[ Press any Key ]*")) << caller.errors();
    EXPECT_NE(caller.errors().find("dvs: this door cannot be watched: " + c.named +
                                   " belongs to another user"),
              std::string::npos)
        << caller.errors();
    EXPECT_TRUE(fs::is_empty(c.folder));

    // The real client, run from the door's folder as the sysop would.
    std::string command = "cd '" + board().string() + "' && '" DVS_BINARY "' --watch 2>&1";
    FILE* client = popen(command.c_str(), "r");
    ASSERT_NE(client, nullptr);
    std::string said;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, client)) said.append(buf, n);
    EXPECT_EQ(pclose(client), 0);
    EXPECT_NE(said.find("dvs: passing over " + c.named + " belongs to another user"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("No doors are running now."), std::string::npos) << said;
    caller.hang_up();
    EXPECT_EQ(caller.exit_status(10s), 0);
    fs::remove_all(c.folder);
  }
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
