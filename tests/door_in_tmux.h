// The real dvs binary on an 80x25 terminal under tmux, a private server per session, for the
// end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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
#include <utility>
#include <vector>

namespace dvs::e2e {

namespace fs = std::filesystem;

// Runs a shell command: what it writes on stdout (and stderr, where the command line sends it
// there) and its exit status, -1 when it did not exit.
inline std::pair<std::string, int> shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {"", -1};
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A library preloaded into the door (libfaketime, of the door's own machine): the variable and
// its value, for this process's environment or a shell's command line. A door built for another
// machine runs under its emulator, which is given the preload for the door alone (QEMU_SET_ENV),
// so that the programs of this machine that start it never try to load it.
inline std::pair<std::string, std::string> preload(const std::string& library) {
  if (*DVS_EMULATOR) return {"QEMU_SET_ENV", "LD_PRELOAD=" + library};
  return {"LD_PRELOAD", library};
}
inline std::string preload_words(const std::string& library) {
  auto [variable, value] = preload(library);
  return variable + "='" + value + "'";
}

inline std::string run_command(const std::string& cmd) {
  return shell(cmd).first;
}

inline bool have_tmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream f(path);
  if (!f) return std::nullopt;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Polls `done` every 50 ms for at most `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The seconds a status-row time such as " 479:58" stands for.
inline std::optional<int> seconds_of(const std::string& text) {
  int minutes = 0, seconds = 0;
  if (std::sscanf(text.c_str(), "%d:%d", &minutes, &seconds) != 2) return std::nullopt;
  return minutes * 60 + seconds;
}

// A tmux server of its own, running `dvs /L` from a small shell script that records the
// terminal's modes before and after, the shell's pid and dvs's exit status. The terminal stays
// as the program left it after the end, so what it left there can be read.
class DoorInTmux {
 public:
  // Runs in `folder` when one is given (and leaves it), else in a temporary one of its own, on
  // a terminal of `cols` by `rows`.
  explicit DoorInTmux(const std::string& argument = "/L", const std::string& folder = "",
                      const std::string& environment = "", int cols = 80, int rows = 25) {
    if (folder.empty()) {
      char dir_template[] = "/tmp/dvs-e2e-XXXXXX";
      dir_ = mkdtemp(dir_template);
      own_dir_ = true;
    } else {
      dir_ = folder;
    }
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
    std::ofstream(dir_ / "run.sh")
        << "cd '" << dir_.string() << "'\n"
        << "echo $$ > shell.pid\n"
        << "stty -g > before\n"
        << environment << " '" << DVS_BINARY << "' " << argument << " 2> stderr\n"
        << "rc=$?\n"
        << "stty -g > after\n"
        << "echo $rc > status.tmp && mv status.tmp status\n";
    tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " -s door 'sh " + (dir_ / "run.sh").string() + "'");
  }
  ~DoorInTmux() {
    tmux("kill-server");
    std::error_code ec;
    if (own_dir_) {
      fs::remove_all(dir_, ec);
    } else {
      for (const char* f :
           {"tmux.conf", "run.sh", "shell.pid", "before", "after", "status", "stderr", "socket"})
        fs::remove(dir_ / f, ec);
      // The watch sockets' folders, when they are empty.
      fs::remove(dir_ / ".dvs-watch" / std::to_string(geteuid()), ec);
      fs::remove(dir_ / ".dvs-watch", ec);
    }
  }
  const fs::path& dir() const { return dir_; }
  void send(const std::string& keys) { tmux("send-keys -t door " + keys); }
  // Makes the terminal `cols` by `rows`, as a person dragging the window's corner would.
  void resize(int cols, int rows) {
    tmux("resize-window -t door -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  std::string screen() { return tmux("capture-pane -p -t door"); }
  bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }
  // Whether the terminal still holds `text`, scrolled-off lines included: what is left to read
  // after the program has ended (tmux moves the screen into its history when the pane dies).
  bool kept(const std::string& text) {
    return tmux("capture-pane -p -J -S - -t door").find(text) != std::string::npos;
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
  bool own_dir_ = false;
};

}  // namespace dvs::e2e
