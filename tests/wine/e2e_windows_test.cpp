// dvs.exe end to end under wine, driven from this machine: callers on loopback TCP reach a
// Windows board (tests/windows/fake_board.cpp), which hands each one's socket to dvs.exe through
// an inherited handle and DOOR32.SYS, as Mystic, Synchronet and EleBBS do; dvs.exe /L on a
// terminal under tmux; dvs.exe --watch listing a node and ending it with F5. The Windows build's
// folder is DVS_WINDOWS_BUILD (scripts/test-windows sets it, with WINEPREFIX).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const wine = "/usr/lib/wine/wine64";

fs::path windows_build() {
  const char* build = std::getenv("DVS_WINDOWS_BUILD");
  return build ? fs::path(build) : fs::path();
}

// A folder of this machine as a Windows program under wine names it: on drive Z:.
std::string on_z(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// A Windows program under wine with its stdout on a pipe; killed when this goes.
class WineProgram {
 public:
  explicit WineProgram(const std::vector<std::string>& words, const fs::path& folder) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      dup2(out[1], 1);
      setenv("WINEDEBUG", "-all", 1);
      std::vector<std::string> all = {wine};
      all.insert(all.end(), words.begin(), words.end());
      std::vector<char*> argv;
      for (std::string& w : all) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(wine, argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~WineProgram() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // What it has written so far.
  const std::string& output() {
    char buf[4096];
    for (ssize_t n; out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0;)
      said_.append(buf, static_cast<size_t>(n));
    return said_;
  }
  bool says(const std::string& text, std::chrono::milliseconds limit = 60s) {
    return eventually([&] { return output().find(text) != std::string::npos; }, limit);
  }
  // Its exit status once it has ended within `limit`.
  std::optional<int> exit_status(std::chrono::milliseconds limit = 60s) {
    int status = 0;
    if (!eventually([&] { return exited_ || waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
      return std::nullopt;
    if (!exited_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    exited_ = true;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string said_;
  bool exited_ = false;
  int status_ = -1;
};

// A caller on a TCP connection to the board, or on the far end of a serial line.
class Caller {
 public:
  explicit Caller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  // A caller on a descriptor of his own (a pseudo-terminal's master), which this takes.
  static Caller on(int fd) {
    Caller caller(0, fd);
    return caller;
  }
  Caller(Caller&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        closed_(other.closed_),
        received_(std::move(other.received_)),
        mark_(other.mark_) {}
  ~Caller() { hang_up(); }
  bool connected() const { return fd_ >= 0; }
  void send(const std::string& keys) {
    if (fd_ >= 0 && ::write(fd_, keys.data(), keys.size()) < 0) closed_ = true;
  }
  // Reads what has come, waiting at most `ms` for it; false when nothing did.
  bool pump(int ms) {
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[8192];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    received_.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool until_text(const std::string& text, std::chrono::milliseconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (text_since_mark().find(text) == std::string::npos && !closed_ &&
           std::chrono::steady_clock::now() < end)
      pump(100);
    return text_since_mark().find(text) != std::string::npos;
  }
  bool until_closed(std::chrono::milliseconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!closed_ && std::chrono::steady_clock::now() < end) pump(100);
    return closed_;
  }
  void mark() { mark_ = received_.size(); }
  std::string text_since_mark() const { return without_ansi(received_.substr(mark_)); }
  std::string text() const { return without_ansi(received_); }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  Caller(int, int fd) : fd_(fd) {}

  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
  size_t mark_ = 0;
};

// Answers the door's questions as they come until the command prompt (`stop_at_prompt`), or
// on to a quit: the game recorded as a loss, no other game wanted, back at the board (or, with
// no board, the door's own goodbye: "Returning to ...").
bool play(Caller& caller, bool stop_at_prompt, bool board = true) {
  bool ended = false;  // the last question of the visit has been answered
  struct Answer {
    const char* question;
    const char* keys;
  };
  const Answer answers[] = {{"*[ Press any Key ]*", " "},
                            {"Do you want the ANSI sound effects? [Y/N] -=>", "n"},
                            {"Art thou a [K] King or a [Q] Queen? -=>", "k"},
                            {"shall you be known by", "\r"},
                            {"Is this OK? [y/N] -=>", "y"},
                            {"for Help -=>", "q"},
                            {"QUIT!? (You Lose) Are you SURE? -=>", "y"},
                            {"Play again? [Y/N] -=>", "n"}};
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    while (caller.pump(300)) {
    }
    std::string text = caller.text_since_mark();
    if (text.find("Back at the Fake BBS") != std::string::npos) return !stop_at_prompt;
    if (ended && text.find("Returning to ") != std::string::npos) {
      while (caller.pump(1000)) {  // the rest of the goodbye, and the board's words if any
      }
      return !stop_at_prompt &&
             (caller.text_since_mark().find("Back at the Fake BBS") != std::string::npos || !board);
    }
    text.resize(text.find_last_not_of(' ') + 1);
    for (const Answer& a : answers) {
      std::string q = a.question;
      size_t at = text.rfind(q);
      if (at == std::string::npos || text.find('\n', at) != std::string::npos) continue;
      if (q == "for Help -=>" && stop_at_prompt) return true;
      ended = q == "Play again? [Y/N] -=>";
      caller.mark();
      caller.send(a.keys);
      break;
    }
  }
  return false;
}

class WindowsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(windows_build().empty()) << "DVS_WINDOWS_BUILD names no Windows build";
    ASSERT_TRUE(fs::exists(windows_build() / "dvs.exe")) << windows_build();
    ASSERT_TRUE(fs::exists(windows_build() / "fake_board.exe")) << windows_build();
    char dir_template[] = "/tmp/dvs-windows-XXXXXX";
    dir_ = mkdtemp(dir_template);
    fs::create_directories(dir_ / "records");
    fs::create_directories(dir_ / "nodes");
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
    if (HasFailure()) std::cerr << "the board's folders are left in " << dir_ << "\n";
  }

  // The board, taking `callers` callers; its port once it listens (0 when it does not).
  int start_board(int callers) {
    board_ = std::make_unique<WineProgram>(
        std::vector<std::string>{on_z(windows_build() / "fake_board.exe"), "0",
                                 std::to_string(callers), on_z(windows_build() / "dvs.exe"),
                                 on_z(dir_ / "records"), on_z(dir_ / "nodes")},
        dir_);
    if (!board_->says("listening on ")) return 0;
    std::string said = board_->output();
    return std::atoi(said.c_str() + said.find("listening on ") + 13);
  }
  std::string records(const char* name) { return read_file(dir_ / "records" / name).value_or(""); }
  // The wins and losses DVS-user.dat holds for `name`, as "wins,losses".
  std::string record_of(const std::string& name) {
    std::stringstream lines(records("DVS-user.dat"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(name + ",", 0) != 0) continue;
      std::stringstream fields(line.substr(name.size() + 1));
      int wins = 0, losses = 0;
      char comma = 0;
      fields >> wins >> comma >> losses;
      return std::to_string(wins) + "," + std::to_string(losses);
    }
    return "";
  }

  fs::path dir_;
  std::unique_ptr<WineProgram> board_;
};

TEST_F(WindowsEndToEnd, ACallerPlaysAGameAndIsBackAtTheBoard) {
  int port = start_board(1);
  ASSERT_GT(port, 0) << board_->output();
  Caller ann(port);
  ASSERT_TRUE(ann.connected());
  ASSERT_TRUE(ann.until_text("Welcome to the Fake BBS, Ann Lee.")) << ann.text();
  EXPECT_TRUE(play(ann, false)) << ann.text();
  EXPECT_TRUE(ann.until_closed()) << ann.text();
  const std::string seen = ann.text();
  // The game itself: the door's welcome, the status screen, the end of the game.
  for (const char* text :
       {"Welcome to Dravons and Slingards Ann!", "for Help -=>", "points for this game.",
        "Returning to Fake Bbs", "Back at the Fake BBS, Ann Lee. Goodbye!"})
    EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen;
  EXPECT_TRUE(board_->says("node 1: the door ended with status 0")) << board_->output();
  EXPECT_EQ(board_->exit_status(), 0);
  EXPECT_EQ(record_of("Ann Lee"), "0,1") << records("DVS-user.dat");
  EXPECT_NE(records("DVS-best.asc").find("Ann Lee"), std::string::npos);
}

TEST_F(WindowsEndToEnd, TwoNodesAtOnceShareOneRecordsFolder) {
  int port = start_board(2);
  ASSERT_GT(port, 0) << board_->output();
  Caller ann(port);
  ASSERT_TRUE(ann.until_text("Welcome to the Fake BBS, Ann Lee.")) << ann.text();
  Caller bob(port);
  ASSERT_TRUE(bob.until_text("Welcome to the Fake BBS, Bob Ray.")) << bob.text();
  // Both at their command prompts at once, then both quit.
  ASSERT_TRUE(play(ann, true)) << ann.text();
  ASSERT_TRUE(play(bob, true)) << bob.text();
  ann.mark();
  bob.mark();
  ann.send("q");
  bob.send("q");
  EXPECT_TRUE(play(ann, false)) << ann.text();
  EXPECT_TRUE(play(bob, false)) << bob.text();
  EXPECT_TRUE(board_->says("node 1: the door ended with status 0")) << board_->output();
  EXPECT_TRUE(board_->says("node 2: the door ended with status 0")) << board_->output();
  EXPECT_EQ(board_->exit_status(), 0);
  EXPECT_EQ(record_of("Ann Lee"), "0,1") << records("DVS-user.dat");
  EXPECT_EQ(record_of("Bob Ray"), "0,1") << records("DVS-user.dat");
}

// A caller who hangs up at the command prompt: the door sees the connection gone within
// seconds, records the game as a quit and ends; the board goes on.
TEST_F(WindowsEndToEnd, AHangUpEndsTheDoorAndRecordsTheQuit) {
  int port = start_board(1);
  ASSERT_GT(port, 0) << board_->output();
  Caller ann(port);
  ASSERT_TRUE(ann.until_text("Welcome to the Fake BBS, Ann Lee.")) << ann.text();
  ASSERT_TRUE(play(ann, true)) << ann.text();
  ann.hang_up();
  EXPECT_TRUE(board_->says("node 1: the door ended with status ", 30s)) << board_->output();
  EXPECT_EQ(board_->exit_status(30s), 0);
  EXPECT_EQ(record_of("Ann Lee"), "0,1") << records("DVS-user.dat");
}

// dvs.exe /L in a console under wine, on a terminal under tmux: the name question, the status
// row, the keys typed, a game quit, and the terminal left readable.
TEST_F(WindowsEndToEnd, TheLocalConsoleDrawsTheStatusScreenAndTakesKeys) {
  ASSERT_TRUE(have_tmux());
  DoorInTmux door("/L", (dir_ / "records").string());
  ASSERT_TRUE(eventually([&] { return door.shows("What is your REAL name? -=>"); }, 60s))
      << door.screen();
  EXPECT_NE(door.row(25).find("Dravons and Slingards"), std::string::npos) << door.screen();
  door.send("'Ann Lee' Enter");
  ASSERT_TRUE(eventually([&] { return door.shows("Ann"); }, 30s)) << door.screen();
  struct Step {
    const char* question;
    const char* keys;
  };
  const Step steps[] = {{"*[ Press any Key ]*", "Space"},
                        {"ANSI sound effects? [Y/N] -=>", "n"},
                        {"[K] King or a [Q] Queen? -=>", "q"},
                        {"shall you be known by", "Enter"},
                        {"Is this OK? [y/N] -=>", "y"},
                        {"for Help -=>", "q"},
                        {"Are you SURE? -=>", "y"},
                        {"Total Score for the Month", "Space"},  // past the scoreboard
                        {"Play again? [Y/N] -=>", "n"}};
  for (const Step& step : steps) {
    ASSERT_TRUE(eventually([&] { return door.shows(step.question); }, 60s)) << step.question << "\n"
                                                                            << door.screen();
    if (std::string(step.question) == "for Help -=>") {
      // The status screen: both kastles' frames and the status row's time.
      EXPECT_TRUE(door.shows("Dravons")) << door.screen();
      EXPECT_TRUE(door.time_left().has_value()) << door.row(25);
    }
    door.send(step.keys);
  }
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }, 60s)) << door.screen();
  EXPECT_EQ(door.exit_status(), 0) << door.errors();
  EXPECT_EQ(record_of("Ann Lee"), "0,1") << records("DVS-user.dat");
}

// `dvs.exe --watch` lists the door a caller is in, with its node and caller, and a watcher
// attached in a console under tmux ends it with F5: the caller is back at the board.
TEST_F(WindowsEndToEnd, TheWatchListsANodeAndF5EndsIt) {
  ASSERT_TRUE(have_tmux());
  int port = start_board(1);
  ASSERT_GT(port, 0) << board_->output();
  Caller ann(port);
  ASSERT_TRUE(ann.until_text("Welcome to the Fake BBS, Ann Lee.")) << ann.text();
  ASSERT_TRUE(play(ann, true)) << ann.text();
  std::string listing;
  ASSERT_TRUE(eventually(
      [&] {
        listing = shell(std::string("cd '") + dir_.string() + "' && WINEDEBUG=-all " + wine + " '" +
                        on_z(windows_build() / "dvs.exe") + "' --watch 2>&1")
                      .first;
        return listing.find("Ann Lee") != std::string::npos;
      },
      60s))
      << listing;
  // The door's process id: the first field of its row.
  std::string id;
  std::stringstream rows(listing);
  for (std::string row; std::getline(rows, row);)
    if (row.find("Ann Lee") != std::string::npos) std::stringstream(row) >> id;
  ASSERT_FALSE(id.empty()) << listing;
  EXPECT_NE(listing.find(" 1 "), std::string::npos) << listing;  // its node
  DoorInTmux watcher("--watch " + id, dir_.string());
  ASSERT_TRUE(eventually([&] { return watcher.shows("for Help -=>"); }, 60s)) << watcher.screen();
  watcher.send("F5");
  EXPECT_TRUE(ann.until_text("Back at the Fake BBS, Ann Lee.", 30s)) << ann.text();
  EXPECT_TRUE(board_->says("node 1: the door ended with status ", 30s)) << board_->output();
}

// A caller on a serial line: wine's COM1 is a pseudo-terminal here (its device in the prefix's
// dosdevices), whose far end is the caller's modem. dvs.exe opens COM1 itself as DORINFO1.DEF
// names it, or takes the open handle a board passes as DOOR32.SYS's comm type 1; either way it
// plays with the caller at the speed the board left, and the game is recorded.
TEST_F(WindowsEndToEnd, ACallerOnACOMPortPlaysAGame) {
  const char* prefix = std::getenv("WINEPREFIX");
  ASSERT_NE(prefix, nullptr) << "WINEPREFIX names no wine prefix";
  const fs::path com1 = fs::path(prefix) / "dosdevices" / "com1";
  std::error_code ec;
  struct PutBack {
    fs::path link, target;
    ~PutBack() {
      std::error_code ignored;
      fs::remove(link, ignored);
      if (!target.empty()) fs::create_symlink(target, link, ignored);
    }
  } put_back{com1, fs::read_symlink(com1, ec)};
  const struct {
    const char* how;
    std::vector<std::string> command;
    const char* player;
  } cases[] = {
      {"the port DORINFO1.DEF names",
       {on_z(windows_build() / "dvs.exe"), "DORINFO1.DEF"},
       "Ann Lee"},
      {"the board's handle in DOOR32.SYS",
       {on_z(windows_build() / "fake_board.exe"), "--serial", "COM1",
        on_z(windows_build() / "dvs.exe"), on_z(dir_ / "records"), on_z(dir_ / "nodes"), "Bob Ray"},
       "Bob Ray"},
  };
  std::ofstream(dir_ / "records" / "DORINFO1.DEF", std::ios::binary)
      << dorinfo_text("COM1", "38400 BAUD,N,8,1", "ANN", "LEE", "1", "30");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    int master = -1, slave = -1;
    termios modes{};
    cfmakeraw(&modes);
    cfsetospeed(&modes, B38400);
    cfsetispeed(&modes, B38400);
    ASSERT_EQ(openpty(&master, &slave, nullptr, &modes, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fs::remove(com1, ec);
    fs::create_symlink(ttyname(slave), com1);
    WineProgram door(c.command, dir_ / "records");
    Caller caller = Caller::on(master);
    EXPECT_TRUE(play(caller, false, false)) << caller.text();
    EXPECT_EQ(door.exit_status(), 0) << caller.text();
    EXPECT_NE(caller.text().find("Welcome to Dravons and Slingards"), std::string::npos)
        << caller.text();
    EXPECT_EQ(record_of(c.player), "0,1") << records("DVS-user.dat");
    close(slave);
  }
}

}  // namespace
