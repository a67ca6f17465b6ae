// The real dvs binary against what a hostile or careless host and caller hand it: a local
// console with no terminal, keys from a pipe that ends, and a caller who floods a question with
// megabytes of random bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HostileEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-hostile-XXXXXX";
    folder_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  std::string file(const std::string& name) {
    std::ifstream f(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // Runs `dvs /L` in the folder with stdin the read end of a pipe fed `keys` and then closed,
  // and stdout a pseudo-terminal (or a pipe too when `terminal_out` is false); stderr goes to
  // the file "stderr". Returns the exit status, or -1 when it did not end within 20 seconds.
  int local_on_pipe(const std::string& keys, bool terminal_out) {
    int in[2];
    if (pipe(in) != 0) return -2;
    int out_master = -1, out_slave = -1, out_pipe[2] = {-1, -1};
    if (terminal_out) {
      winsize ws{25, 80, 0, 0};
      if (openpty(&out_master, &out_slave, nullptr, nullptr, &ws) != 0) return -2;
    } else if (pipe(out_pipe) != 0) {
      return -2;
    }
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder_.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in[0], 0);
      dup2(terminal_out ? out_slave : out_pipe[1], 1);
      dup2(err, 2);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      execl(DVS_BINARY, DVS_BINARY, "/L", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    if (out_slave >= 0) close(out_slave);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    int reader = terminal_out ? out_master : out_pipe[0];
    if (write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return -2;
    close(in[1]);
    // What the door shows is read and dropped, so that it never waits on a full terminal.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{reader, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        if (read(reader, buf, sizeof buf) <= 0) usleep(20000);
      }
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
    }
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(reader);
    return status;
  }

  // The resident memory of a process in KiB, from /proc.
  static long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

  fs::path folder_;
};

TEST_F(HostileEndToEnd, TheLocalConsoleWithNoTerminalSaysSoAndStops) {
  EXPECT_EQ(local_on_pipe("kim\r", false), 1);
  EXPECT_NE(file("stderr").find("not a terminal"), std::string::npos) << file("stderr");
}

// Keys from a pipe that ends: the visit ends as for a lost line, wherever it was waiting.
TEST_F(HostileEndToEnd, ALocalKeyboardThatEndsEndsTheVisit) {
  for (const char* keys : {"", "kim\r", "kim\rn"}) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(local_on_pipe(keys, true), 0);
  }
}

// Megabytes of random bytes at a line question change nothing but the line: the door is still
// there with its memory flat, and ends when the caller hangs up.
TEST_F(HostileEndToEnd, AFloodOfRandomBytesAtALineQuestion) {
  std::ofstream(folder_ / "DORINFO1.DEF", std::ios::binary)
      << dorinfo_text("COM1", "38400", "flood", "er", "1", "30");
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  // The introduction's questions, answered as they come, up to the name question.
  const std::pair<std::string, std::string> answers[] = {
      {"*[ Press any Key ]*", " "}, {"[Y/N] -=> ", "n"}, {"Queen? -=> ", "k"}};
  const std::string name_question = "What name shall you be known by sire? -=> ";
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << without_ansi(caller.received());
    std::string asked;
    ASSERT_TRUE(caller.until([&](const std::string&) {
      std::string text = without_ansi(caller.received_since_mark());
      for (const std::string& q :
           {name_question, answers[0].first, answers[1].first, answers[2].first})
        if (text.size() >= q.size() && text.compare(text.size() - q.size(), q.size(), q) == 0)
          asked = q;
      return !asked.empty();
    })) << without_ansi(caller.received());
    if (asked == name_question) break;
    caller.mark();
    for (const auto& [question, keys] : answers)
      if (question == asked) caller.send(keys);
  }
  long before = rss_kib(caller.pid());
  ASSERT_GT(before, 0);

  // Every byte but those that end a line (CR, LF, NUL after CR) and the type-ahead separator,
  // so that the whole flood lands on the one question.
  std::mt19937 random(12345);
  std::string flood;
  flood.reserve(3 << 20);
  while (flood.size() < (3u << 20)) {
    char c = static_cast<char>(random() & 0xFF);
    if (c != '\r' && c != '\n' && c != ';' && c != 18 && c != 0) flood += c;
  }
  for (size_t at = 0; at < flood.size(); at += 65536) {
    caller.send(flood.substr(at, 65536));
    ASSERT_FALSE(caller.exited()) << "the door ended during the flood: " << caller.errors();
  }
  while (caller.pump(300)) {
  }
  EXPECT_FALSE(caller.exited());
#if !defined(__SANITIZE_ADDRESS__)
  // (Built with the address checks, the door keeps freed memory aside to catch a later use of
  // it, and its resident memory tells nothing of what it holds; its leaks are the checks' own.)
  long after = rss_kib(caller.pid());
  EXPECT_LT(after, before + 8 * 1024)
      << "resident memory grew from " << before << " KiB to " << after << " KiB";
#endif
  // The question is still the one asked: no other question came.
  EXPECT_EQ(without_ansi(caller.received()).find("Is this OK?"), std::string::npos);

  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
}

// A quantity no game value can hold: the sysop's log gets the debug line, the caller gets the
// status screen again and the game goes on; the log keeps the debug line as a note, and no
// failure.
TEST_F(HostileEndToEnd, AQuantityPastTheFloatRangeGoesBackToTheStatusScreen) {
  std::ofstream(folder_ / "DORINFO1.DEF", std::ios::binary)
      << dorinfo_text("COM1", "38400", "huge", "number", "1", "30");
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());

  ASSERT_TRUE(buy_more_than_a_float_holds(caller)) << without_ansi(caller.received());
  ASSERT_TRUE(caller.until([&](const std::string&) {
    std::string text = without_ansi(caller.received_since_mark());
    return text.find("Month #") != std::string::npos &&
           text.find(command_prompt) != std::string::npos;
  })) << without_ansi(caller.received_since_mark());
  std::string after = without_ansi(caller.received_since_mark());
  EXPECT_EQ(after.find("DVS DEBUG"), std::string::npos) << "the debug line is the sysop's";
  EXPECT_EQ(after.find("Loading your wagons"), std::string::npos) << "nothing was bought";
  EXPECT_TRUE(caller.until([&](const std::string&) {
    return caller.errors().find("DVS DEBUG Error Trap Entry ERL=  21000   ERR=  6 ") !=
           std::string::npos;
  })) << caller.errors();

  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
  std::ifstream in(folder_ / "DVS.LOG", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find(" DVS DEBUG Error Trap Entry ERL=  21000   ERR=  6 \r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Untrapped"), std::string::npos) << log;
}

}  // namespace
