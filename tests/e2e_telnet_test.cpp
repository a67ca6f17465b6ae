// A real telnet client (Debian's telnet, in an 80x25 tmux terminal) calls a listener that plays
// the board: it negotiates the session as boards do, then hands the accepted socket to
// `dvs --socket`. What the client sends back (terminal type, window size, CR NUL for Enter)
// must never reach the game as typed text, not even when it comes in the middle of an answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;

class TelnetEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux() || std::system("command -v telnet >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tmux or telnet is not installed: the telnet caller is not tried";
    char dir_template[] = "/tmp/dvs-telnet-XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
  }
  void TearDown() override {
    tmux("kill-server");
    if (door_ > 0) {
      kill(door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string tmux(const std::string& args) {
    return run_command("env -u TMUX tmux -S '" + (dir_ / "socket").string() + "' -f '" +
                       (dir_ / "tmux.conf").string() + "' " + args + " 2>/dev/null");
  }
  std::string screen() { return tmux("capture-pane -p -t caller"); }
  bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }

  fs::path dir_;
  pid_t door_ = -1;
};

TEST_F(TelnetEndToEnd, ATelnetCallerPlaysToTheCommandPrompt) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);

  tmux("new-session -d -x 80 -y 25 -s caller 'telnet 127.0.0.1 " + std::to_string(port) + "'");
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "telnet did not connect";
  int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(caller, 0);
  close(listener);

  // The board's negotiation: it echoes and suppresses go-ahead (so the client sends each key
  // at once) and asks for the terminal type and the window size, whose answers carry
  // printable bytes ("TMUX-256COLOR", 80 as 'P').
  const unsigned char negotiation[] = {255, 251, 1,  255, 251, 3,   255, 253, 24,
                                       255, 250, 24, 1,   255, 240, 255, 253, 31};
  ASSERT_EQ(write(caller, negotiation, sizeof negotiation),
            static_cast<ssize_t>(sizeof negotiation));
  std::ofstream(dir_ / "DORINFO1.DEF", std::ios::binary)
      << dorinfo_text("COM1", "38400 BAUD,N,8,1", "ann", "lee", "1", "30");

  door_ = fork();
  if (door_ == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    dup2(caller, 5);
    fcntl(5, F_SETFD, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DVS_SEED", "7", 1);
    execl(DVS_BINARY, DVS_BINARY, "--socket", "5", "DORINFO1.DEF", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(caller);

  ASSERT_TRUE(eventually([&] { return shows("Welcome to Dravons and Slingards Ann!"); }))
      << screen();
  struct Step {
    const char* question;
    const char* keys;
  };
  const Step steps[] = {{"*[ Press any Key ]*", "Space"},
                        {"ANSI sound effects? [Y/N] -=>", "n"},
                        {"Art thou a [K] King or a [Q] Queen? -=>", "k"},
                        {"What name shall you be known by sire? -=>", "Bob Enter"},
                        {"Is this OK? [y/N] -=>", "y"}};
  for (const Step& step : steps) {
    ASSERT_TRUE(eventually([&] { return shows(step.question); }, std::chrono::seconds(40)))
        << step.question << "\n"
        << screen();
    // The window grows while the name is asked: the client reports the new size at once
    // (100 columns, a 'd' on the wire) in the middle of the answer.
    if (std::string(step.keys) == "Bob Enter") {
      tmux("resize-window -t caller -x 100 -y 30");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    tmux(std::string("send-keys -t caller ") + step.keys);
  }
  ASSERT_TRUE(eventually([&] { return shows("for Help -=>"); }, std::chrono::seconds(40)))
      << screen();
  std::string all = tmux("capture-pane -p -J -S - -t caller");
  // The name is the one typed, with nothing of the client's answers in it, and every
  // question was answered once: no stray key answered one before the caller did.
  EXPECT_NE(all.find("\"King Bob\" Is this OK?"), std::string::npos) << all;
  EXPECT_EQ(all.find("TMUX"), std::string::npos) << all;
  size_t asked = 0;
  for (size_t i = all.find("ANSI sound effects?"); i != std::string::npos;
       i = all.find("ANSI sound effects?", i + 1))
    ++asked;
  EXPECT_EQ(asked, 1u) << all;
  // The status screen was drawn for the caller.
  EXPECT_NE(all.find("Score..........: 0"), std::string::npos) << all;
}

}  // namespace
