// The real dvs binary's watch socket: a door on an 80x25 terminal under tmux, watched over its
// socket as `dvs --watch` does it; the watcher sees its screen and types its keys.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "tests/door_in_tmux.h"

namespace {

using namespace dvs::e2e;

class WatchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: the watch is not tried end to end";
    char dir_template[] = "/tmp/dvs-watched-XXXXXX";
    folder_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  int connect_to(const fs::path& path, const std::string& request) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    fds_.push_back(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
      return -1;
    return fd;
  }
  // Reads into `got` until it holds `text`, the peer closes, or some seconds pass.
  static bool receive_until(int fd, std::string& got, const std::string& text,
                            bool* closed = nullptr) {
    char buf[8192];
    return eventually([&] {
             pollfd p{fd, POLLIN, 0};
             while (poll(&p, 1, 0) > 0) {
               ssize_t n = recv(fd, buf, sizeof buf, 0);
               if (n <= 0) {
                 if (closed) *closed = true;
                 return true;
               }
               got.append(buf, static_cast<size_t>(n));
             }
             return got.find(text) != std::string::npos;
           }) &&
           got.find(text) != std::string::npos;
  }
  // Everything until the peer closes; whether it did within some seconds is in `closed`.
  static std::string until_closed(int fd, bool& closed) {
    std::string got;
    closed = false;
    receive_until(fd, got, std::string("\0never\0", 7), &closed);
    return got;
  }

  fs::path folder_;
  std::vector<int> fds_;
};

TEST_F(WatchEndToEnd, AWatcherSeesTheScreenAndTypesTheKeys) {
  DoorInTmux door("/L", folder_.string(), "XDG_RUNTIME_DIR='" + folder_.string() + "'");
  ASSERT_TRUE(eventually([&] { return door.asks_name(); })) << door.screen();
  pid_t pid = door.door_pid();
  ASSERT_GT(pid, 0);
  fs::path socket = folder_ / "dvs" / (std::to_string(pid) + ".sock");
  struct stat st {};
  ASSERT_EQ(lstat(socket.c_str(), &st), 0) << socket;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder_ / "dvs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The listing's question: the door names itself (the visit's details come from start-up).
  bool closed = false;
  int asked = connect_to(socket, "INFO\n");
  ASSERT_GE(asked, 0);
  std::string info = until_closed(asked, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(info.rfind(std::to_string(pid) + "\t", 0), 0u) << info;

  // The watcher gets the whole screen: the question and the status row.
  std::string seen;
  int watcher = connect_to(socket, "WATCH\n");
  ASSERT_GE(watcher, 0);
  ASSERT_TRUE(receive_until(watcher, seen, " Dravons and Slingards ")) << seen;
  EXPECT_EQ(seen.rfind("OK\n", 0), 0u);
  EXPECT_NE(seen.find("What is your REAL name? -=> "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\x1b[25;1H"), std::string::npos) << seen;  // the status row

  // A second watcher is turned away; the first goes on.
  int second = connect_to(socket, "WATCH\n");
  ASSERT_GE(second, 0);
  std::string refused = until_closed(second, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(refused, "dvs: node " + std::to_string(pid) + " is already being watched\n");

  // The watcher's keys are the door's local keys: the name is taken as if typed there, and
  // both the door's terminal and the watcher see it.
  const std::string name = "kim\r";
  ASSERT_EQ(send(watcher, name.data(), name.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(name.size()));
  ASSERT_TRUE(eventually([&] {
    return door.exit_status().has_value() || door.row(25).rfind("Kim ", 0) == 0;
  })) << door.screen();
  EXPECT_TRUE(receive_until(watcher, seen, "Kim")) << seen;

  // The door's end closes the watcher's connection and takes the socket away.
  if (!door.exit_status()) {
    ASSERT_EQ(kill(pid, SIGTERM), 0);
  }
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  until_closed(watcher, closed);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(fs::exists(socket));
  door.expect_modes_restored();
}

TEST_F(WatchEndToEnd, AWatcherThatLeavesOrStopsReadingChangesNothing) {
  DoorInTmux door("/L", folder_.string(), "XDG_RUNTIME_DIR='" + folder_.string() + "'");
  ASSERT_TRUE(eventually([&] { return door.asks_name(); })) << door.screen();
  pid_t pid = door.door_pid();
  fs::path socket = folder_ / "dvs" / (std::to_string(pid) + ".sock");
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); }));

  // One that comes and goes, then one that stays and never reads.
  int gone = connect_to(socket, "WATCH\n");
  ASSERT_GE(gone, 0);
  std::string seen;
  ASSERT_TRUE(receive_until(gone, seen, "REAL name")) << seen;
  close(gone);
  fds_.pop_back();
  int idle = -1;
  ASSERT_TRUE(eventually([&] {
    // Let in once the door has seen the first one leave.
    idle = connect_to(socket, "WATCH\n");
    char c;
    pollfd p{idle, POLLIN, 0};
    return poll(&p, 1, 1000) > 0 && recv(idle, &c, 1, MSG_PEEK) == 1 && c == 'O';
  }));

  // The door still takes its own keys and runs on.
  door.send("'kim' Enter");
  ASSERT_TRUE(eventually([&] {
    return door.exit_status().has_value() || door.row(25).rfind("Kim ", 0) == 0;
  })) << door.screen();
  bool interrupted = !door.exit_status();
  if (interrupted) {
    EXPECT_TRUE(fs::exists(socket));
    ASSERT_EQ(kill(pid, SIGINT), 0);
  }
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  EXPECT_FALSE(fs::exists(socket));
  door.expect_modes_restored();
  EXPECT_EQ(door.errors(), interrupted ? "dvs: stopped by signal 2 (Interrupt)\n" : "");
}

}  // namespace
