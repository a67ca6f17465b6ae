// `dvs --check` with the real binary, from the folder the door would run in: good set-ups say
// the door would start, and leave the folder and the caller's line untouched; bad ones (no
// drop file, a folder the door cannot write, a socket that is not open, a serial device that
// is not there) are named, with status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;

// What one run left behind. `status` is the program's own exit status, or 126 when the child could
// not enter the folder, 127 when the binary could not be executed, and 128 plus the signal number
// when a signal ended it.
struct Ran {
  int status = -1;
  std::string out;
};

// Runs dvs with `arguments` in `folder`; `socket_fd` (when not -1) is handed over as
// descriptor 5 and `terminal_fd` (when not -1) as stdin; stdout and stderr are kept.
Ran run_dvs(const fs::path& folder, const std::vector<std::string>& arguments, int socket_fd = -1,
            int stdin_fd = -1) {
  Ran run;
  // Kept beside the folder, not inside it, so the folder's snapshots do not see it and a folder
  // set to read-only does not stop the capture: /tmp/x/door gives /tmp/x/door.out.
  fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves by _exit, so a failed start does not run the test program's exit handlers
    // or flush its buffers a second time.
    if (chdir(folder.c_str()) != 0) _exit(126);
    int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    // /dev/null is neither a terminal nor a socket, and the cases for "/L" and for descriptor 0
    // depend on that.
    dup2(stdin_fd >= 0 ? stdin_fd : null, 0);
    dup2(to, 1);
    dup2(to, 2);
    if (socket_fd >= 0) {
      dup2(socket_fd, 5);
      // dup2 does not copy the close-on-exec flag, but when the socket already is descriptor 5 it
      // does nothing and the flag stays set; clearing it here keeps the line open across execv in
      // both cases.
      fcntl(5, F_SETFD, 0);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(DVS_BINARY));
    // The pointers lead into the caller's strings, which stay alive until execv replaces the
    // process.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DVS_BINARY, argv.data());
    _exit(127);
  }
  int st = 0;
  // The output is complete once the child has ended, so the file is read after this wait.
  waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  run.out = read_file(out).value_or("");
  fs::remove(out);
  return run;
}

// Every entry of a folder with its mode, size and contents.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    // The nanosecond part of the modification time is kept too, so a file written again with the
    // same text still shows as touched. The map orders by name, which makes two snapshots
    // comparable whatever order the folder is listed in.
    entries[entry.path().filename()] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_nsec) + " " + read_file(entry.path()).value_or("");
  }
  return entries;
}

std::string door_sys(const std::string& port, const std::string& handle) {
  std::vector<std::string> lines = {
      port,      "38400",   "8",   "3",    "38400",    "Y",    "N",        "Y",           "Y",
      "ANN LEE", "ANYTOWN", "555", "555",  "PW",       "100",  "12",       "12/15/26",    "2700",
      "45",      "GR",      "24",  "N",    "1",        "1",    "12/31/99", "42",          "Z",
      "0",       "0",       "0",   "9999", "01/01/80", "/bbs", "/bbs/gen", "ARTHUR DENT", handle};
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

class CheckEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs an array it can change.
    char dir_template[] = "/tmp/dvs-check-XXXXXX";
    top_ = mkdtemp(dir_template);
    // One level down, so that the captured output and the runtime directory lie outside what
    // snapshot() lists.
    folder_ = top_ / "door";
    fs::create_directory(folder_);
    setenv_runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    // Inherited by the dvs that run_dvs starts: the watch socket it reports must then lie under
    // `top_`, where the test can see that no "dvs" folder was made.
    setenv("XDG_RUNTIME_DIR", top_.c_str(), 1);
  }
  void TearDown() override {
    if (setenv_runtime_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", setenv_runtime_.c_str(), 1);
    }
    // The entries of a read-only folder cannot be removed, so write permission comes back before
    // the clean-up.
    chmod(folder_.c_str(), 0700);
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  void write(const std::string& name, const std::string& text) {
    // Binary mode leaves the CR LF ends as given, and the unnamed stream closes at the end of the
    // statement, so the text is on disk before dvs runs.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  static bool has(const Ran& run, const std::string& text) {
    return run.out.find(text) != std::string::npos;
  }

  fs::path top_, folder_;
  std::string setenv_runtime_;
};

TEST_F(CheckEndToEnd, AGoodSetUpWouldStartAndNothingIsTouched) {
  write("DOOR.SYS", door_sys("COM1:", "Annie"));
  // A folder some games have been played in, and one with no records yet (no lock file
  // either, which a check must not make).
  write("DVS-user.dat", "12-01-2026\r\n 120 \r\nAnn Lee, 1 , 0 , 120 \r\n");
  write("DVS.dat", "5 \r\nKing Ann\r\nKing Computer\r\n");
  int pair[2];
  // Close-on-exec keeps both ends out of dvs except for the copy run_dvs places on descriptor 5.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  for (bool alias : {false, true}) {
    auto before = snapshot(folder_);
    std::vector<std::string> args = {"--socket", "5", "--check", "DOOR.SYS"};
    if (alias) args.insert(args.begin(), "--alias");
    Ran run = run_dvs(folder_, args, pair[1]);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(has(run, "drop file: DOOR.SYS (36 lines), read from " +
                             (fs::canonical(folder_) / "DOOR.SYS").string()))
        << run.out;
    if (alias) {
      EXPECT_TRUE(has(run, "caller: \"Annie\", the handle (--alias); the real name is \"Ann Lee\""))
          << run.out;
    } else {
      EXPECT_TRUE(has(run,
                      "caller: \"Ann Lee\", the real name; --alias would use the handle "
                      "\"Annie\""))
          << run.out;
    }
    EXPECT_TRUE(has(run, "node: 3\n")) << run.out;
    EXPECT_TRUE(has(run, "minutes: 45\n")) << run.out;
    EXPECT_TRUE(has(run, "colour: on\n")) << run.out;
    EXPECT_TRUE(has(run, "line: telnet socket 5, an open socket\n")) << run.out;
    EXPECT_TRUE(has(run, "records folder: " + fs::canonical(folder_).string() + ", can be written"))
        << run.out;
    EXPECT_TRUE(has(run, "  DVS-user.dat: there, can be written\n")) << run.out;
    EXPECT_TRUE(has(run, "  DVS-best.asc: not there yet, can be made\n")) << run.out;
    EXPECT_TRUE(has(run, "  DVS.lck: not there yet, can be made and locked\n")) << run.out;
    EXPECT_TRUE(has(run, "error log DVS.LOG: not there yet, can be made\n")) << run.out;
    EXPECT_TRUE(has(run, "watch socket: " + top_.string() + "/dvs/<process id>.sock")) << run.out;
    // The last line: the search starts before the final newline and finds the one ahead of it. For
    // "a\nb\n" (4 characters) it starts at 2, finds 1 and takes "b\n" from 2. With a single line
    // rfind gives npos, and npos + 1 wraps to 0, the whole text.
    EXPECT_EQ(run.out.substr(run.out.rfind("\n", run.out.size() - 2) + 1),
              "dvs would start for this caller.\n")
        << run.out;
    EXPECT_EQ(snapshot(folder_), before);
    EXPECT_FALSE(fs::exists(top_ / "dvs"));
  }
  // The caller was sent nothing at all.
  close(pair[1]);
  char byte;
  // With every copy of the other end closed, read gives any bytes still waiting first and 0 at the
  // end; 0 at once therefore covers both runs. Were pair[1] still open, this would block.
  EXPECT_EQ(read(pair[0], &byte, 1), 0);
  close(pair[0]);
}

TEST_F(CheckEndToEnd, BadSetUpsAreNamedWithStatusOne) {
  const std::string missing_device = (top_ / "no-such-tty").string();
  std::string no_time = door_sys("COM0:", "");
  // The line ends around the numbers make the match cover two whole lines, 18 and 19; both become
  // 0.
  const std::string granted = "\r\n2700\r\n45\r\n";
  no_time.replace(no_time.find(granted), granted.size(), "\r\n0\r\n0\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string drop_file;  // written as DOOR.SYS when not empty
    bool read_only_folder;
    std::string says;     // on a line of its own
    std::string verdict;  // in the last line
  };
  // The damaged case asks for "door.sys" while the file is DOOR.SYS, and its verdict names the
  // file as it is on disk, so the name is found whatever its case.
  const Case cases[] = {
      {"no drop file",
       {"--stdio", "--check", "DOOR.SYS"},
       "",
       false,
       "drop file: DOOR.SYS: no such file\n",
       "dvs would not start: DOOR.SYS: no such file"},
      {"a damaged drop file",
       {"--stdio", "--check", "door.sys"},
       "COM1:\r\n38400\r\n",
       false,
       "the door would show: Error accessing DORINFO1.DEF file!\n",
       "dvs would not start: DOOR.SYS: only 2 lines, 20 needed"},
      {"a folder the door cannot write",
       {"--stdio", "--check", "DOOR.SYS"},
       door_sys("COM0:", ""),
       true,
       "records folder: " + fs::canonical(folder_).string() +
           ", cannot be written: write .: Permission denied\n",
       "dvs would not start: in the records folder " + fs::canonical(folder_).string() +
           ": record files: write .: Permission denied"},
      {"a socket number not open",
       {"--socket", "250", "--check", "DOOR.SYS"},
       door_sys("COM1:", ""),
       false,
       "line: descriptor 250 is not open\n",
       "dvs would not start: descriptor 250 is not open"},
      {"a descriptor that is no socket",
       {"--socket", "0", "--check", "DOOR.SYS"},
       door_sys("COM1:", ""),
       false,
       "line: descriptor 0 is not a socket\n",
       "dvs would not start: descriptor 0 is not a socket"},
      {"/L without a terminal",
       {"--check", "/L"},
       "",
       false,
       "line: none: the local console, but standard input and output are not a terminal\n",
       "dvs would not start: /L runs on the local console, but standard input and output are "
       "not a terminal"},
      {"no time left",
       {"--stdio", "--check", "DOOR.SYS"},
       no_time,
       false,
       "minutes: none",
       "dvs would not start: the caller has no time left: the visit would end at once"},
      {"a serial device not there",
       {"--device", missing_device, "--check", "DOOR.SYS"},
       door_sys("COM1:", ""),
       false,
       "line: " + missing_device + ": No such file or directory\n",
       "dvs would not start: " + missing_device + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the drop file of the one before; removing a file that is not there
    // is no error.
    fs::remove(folder_ / "DOOR.SYS");
    if (!c.drop_file.empty()) write("DOOR.SYS", c.drop_file);
    // Done after the drop file is written, which needs the permission. The case needs an ordinary
    // user, since root can write in a folder of mode 0555.
    if (c.read_only_folder) chmod(folder_.c_str(), 0555);
    auto before = snapshot(folder_);
    Ran run = run_dvs(folder_, c.args);
    // Restored before the checks, so that a failed assertion or the next case meets a folder that
    // can be written.
    chmod(folder_.c_str(), 0700);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(has(run, c.says)) << run.out;
    // Guards the size() - 2 below from wrapping round on an output of fewer than two characters.
    ASSERT_GT(run.out.size(), 1u);
    std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    EXPECT_EQ(last, c.verdict + "\n") << run.out;
    EXPECT_EQ(snapshot(folder_), before);
  }
}

// A serial device the board left at its speed is looked at read-only: its speed is told, the
// far end receives nothing and the device's modes stay as they were.
TEST_F(CheckEndToEnd, ASerialDeviceIsReadOnlyAndItsSpeedTold) {
  // A pseudo-terminal plays the serial line: the slave is the device dvs opens, the master the far
  // end.
  int master = -1, slave = -1;
  termios modes{};
  // From all-zero modes this sets eight data bits and leaves parity and the second stop bit off,
  // which the report gives as N,8,1.
  cfmakeraw(&modes);
  cfsetospeed(&modes, B19200);
  cfsetispeed(&modes, B19200);
  ASSERT_EQ(openpty(&master, &slave, nullptr, &modes, nullptr), 0);
  termios before{};
  // Read back from the device, not taken from `modes`, because the driver may adjust what it was
  // asked for.
  tcgetattr(slave, &before);
  write("DOOR.SYS", door_sys("COM2:", ""));
  std::string device = ttyname(slave);
  Ran run = run_dvs(folder_, {"--device", device, "--check", "DOOR.SYS"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(has(run, "line: serial device " + device + " at 19200 bps, N,8,1\n")) << run.out;
  // The port number comes from the drop file's COM2, the speed from the device: 19200, not the
  // 38400 the drop file gives.
  EXPECT_TRUE(has(run, "the door would show: Opening COM port 2 at 19200 baud\n")) << run.out;
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Without this the read would wait for ever when, as it should be, nothing was sent; now it
  // returns -1 at once.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_EQ(read(master, &byte, 1), -1);  // nothing was sent

  // A line at no speed stops the door's start-up, and so the check, with the start-up's words.
  cfsetospeed(&modes, B0);
  // An input speed of B0 means "the same as the output speed", so neither direction has one.
  cfsetispeed(&modes, B0);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  run = run_dvs(folder_, {"--device", device, "--check", "DOOR.SYS"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(has(run, "line: serial device " + device + " at no speed\n")) << run.out;
  EXPECT_TRUE(has(run, "dvs would not start: " + device + ": the line is at no speed")) << run.out;
  close(master);
  close(slave);
}

}  // namespace
