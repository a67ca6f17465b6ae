// The real dvs binary on an 80x25 terminal under tmux (a private server per test): the name
// question, the status row, and the terminal's modes after every way the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string run_command(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
  }
  return out;
}

bool have_tmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream f(path);
  if (!f) return std::nullopt;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Polls `done` every 50 ms for at most `limit`.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The seconds a status-row time such as " 479:58" stands for.
std::optional<int> seconds_of(const std::string& text) {
  int minutes = 0, seconds = 0;
  if (std::sscanf(text.c_str(), "%d:%d", &minutes, &seconds) != 2) return std::nullopt;
  return minutes * 60 + seconds;
}

// A tmux server of its own, running `dvs /L` from a small shell script that records the
// terminal's modes before and after, the shell's pid and dvs's exit status.
class DoorInTmux {
 public:
  explicit DoorInTmux(const std::string& argument = "/L") {
    char dir_template[] = "/tmp/dvs-e2e-XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
    std::ofstream(dir_ / "run.sh") << "cd '" << dir_.string() << "'\n"
                                   << "echo $$ > shell.pid\n"
                                   << "stty -g > before\n"
                                   << "'" << DVS_BINARY << "' " << argument << " 2> stderr\n"
                                   << "rc=$?\n"
                                   << "stty -g > after\n"
                                   << "echo $rc > status.tmp && mv status.tmp status\n";
    tmux("new-session -d -x 80 -y 25 -s door 'sh " + (dir_ / "run.sh").string() + "'");
  }
  ~DoorInTmux() {
    tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string tmux(const std::string& args) {
    // A server of its own on a socket in the test's folder, so nothing is left behind.
    return run_command("env -u TMUX tmux -S '" + (dir_ / "socket").string() + "' -f '" +
                       (dir_ / "tmux.conf").string() + "' " + args + " 2>/dev/null");
  }
  std::vector<std::string> rows() {
    std::vector<std::string> lines;
    std::stringstream s(tmux("capture-pane -p -t door"));
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }
  std::string row(int n) {
    auto all = rows();
    return n <= static_cast<int>(all.size()) ? all[n - 1] : "";
  }
  bool asks_name() {
    for (const std::string& line : rows())
      if (line.rfind("What is your REAL name? -=>", 0) == 0) return true;
    return false;
  }
  // The time on the status row (columns 72 on), in seconds.
  std::optional<int> time_left() {
    std::string status = row(25);
    if (status.size() < 78) return std::nullopt;
    return seconds_of(status.substr(71));
  }
  std::optional<int> exit_status() {
    auto text = read_file(dir_ / "status");
    if (!text) return std::nullopt;
    return std::atoi(text->c_str());
  }
  std::optional<std::string> modes(const char* when) { return read_file(dir_ / when); }
  std::string errors() { return read_file(dir_ / "stderr").value_or(""); }
  // Whether the terminal was put back as it was found.
  void expect_modes_restored() {
    ASSERT_FALSE(modes("before").value_or("").empty());
    EXPECT_EQ(modes("after"), modes("before"));
  }
  // The dvs process: the child of the script's shell.
  pid_t door_pid() {
    auto shell = read_file(dir_ / "shell.pid");
    if (!shell) return -1;
    pid_t parent = std::atoi(shell->c_str());
    for (const auto& entry : fs::directory_iterator("/proc")) {
      auto stat = read_file(entry.path() / "stat");
      if (!stat) continue;
      size_t close = stat->rfind(')');
      if (close == std::string::npos || stat->find("(dvs)") == std::string::npos) continue;
      char state;
      int ppid;
      if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
        return std::atoi(entry.path().filename().c_str());
    }
    return -1;
  }

 private:
  fs::path dir_;
};

class ConsoleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: the console is not tried end to end";
  }
};

TEST_F(ConsoleEndToEnd, NameQuestionStatusRowAndTheNameGiven) {
  DoorInTmux door;
  ASSERT_TRUE(eventually([&] { return door.asks_name(); })) << "screen:\n"
                                                            << door.tmux("capture-pane -p -t door");

  std::string status = door.row(25);
  ASSERT_GE(status.size(), 78u) << status;
  EXPECT_EQ(status.substr(29, 23), " Dravons and Slingards ");
  EXPECT_EQ(status.substr(0, 29), std::string(29, ' '));
  auto first = door.time_left();
  ASSERT_TRUE(first.has_value()) << status;
  EXPECT_LE(*first, 480 * 60);
  EXPECT_GT(*first, 479 * 60);
  // The time counts down while the question waits.
  std::optional<int> later;
  EXPECT_TRUE(eventually([&] {
    later = door.time_left();
    return later && *later < *first;
  })) << door.row(25);

  // Once the name is given the visit either ends (nothing of the game yet) or goes on with
  // the name on the status row; then an interrupt ends it.
  door.tmux("send-keys -t door 'kim' Enter");
  ASSERT_TRUE(eventually([&] {
    return door.exit_status().has_value() || door.row(25).rfind("Kim ", 0) == 0;
  })) << door.tmux("capture-pane -p -t door");
  int expected = 0;
  if (!door.exit_status()) {
    pid_t pid = door.door_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    expected = 128 + SIGINT;
  }
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  EXPECT_EQ(door.exit_status(), expected);
  door.expect_modes_restored();
  EXPECT_EQ(door.errors(), "");
}

TEST_F(ConsoleEndToEnd, TerminateInterruptAndHangUpPutTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    DoorInTmux door;
    ASSERT_TRUE(eventually([&] { return door.asks_name(); }));
    pid_t pid = -1;
    ASSERT_TRUE(eventually([&] { return (pid = door.door_pid()) > 0; }));
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
    EXPECT_EQ(door.exit_status(), 128 + sig);
    door.expect_modes_restored();
  }
}

// A programmed end: no argument shows the usage and stops. The console's own screen goes
// with the terminal's alternate screen, so the usage is said again on the error output.
TEST_F(ConsoleEndToEnd, NoArgumentStopsWithTheUsage) {
  DoorInTmux door("");
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  EXPECT_EQ(door.exit_status(), 1);
  door.expect_modes_restored();
  EXPECT_NE(door.errors().find("Local Console Usage: DVS.EXE /L"), std::string::npos)
      << door.errors();
}

}  // namespace
