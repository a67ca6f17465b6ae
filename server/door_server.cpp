#include "server/door_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/control.h"
#include "host/error_trap.h"
#include "host/platform/posix/console.h"
#include "host/platform/posix/descriptors.h"
#include "host/platform/read_only.h"
#include "host/platform/system.h"
#include "host/startup.h"
#include "records/files.h"
#include "server/admission.h"
#include "server/nodes.h"
#include "server/rlogin_start.h"
#include "server/server_settings.h"

namespace dvs {

namespace {

using Steady = std::chrono::steady_clock;

constexpr const char* cannot_take_text = "This door server cannot take callers now.";
constexpr const char* start_up_text =
    "This is a door server: connect with an RLogin client, as a board sends a caller.";
constexpr const char* busy_text =
    "Every node of this door server is busy; please call again later.";

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
int left_ms(Steady::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads the start-up from `fd` within its time limit, blocking in poll() (never spinning).
// Only the start-up's own bytes are taken off the connection: what follows is the line's.
void read_start_up(int fd, RloginReader& reader) {
  const Steady::time_point deadline =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(
                          std::chrono::duration<double>(rlogin_start_limit));
  char buf[512];
  while (reader.state() == RloginReader::State::reading) {
    int left = left_ms(deadline);
    if (left == 0) {
      reader.ended(true);
      return;
    }
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno != EINTR) {
      reader.ended(false);
      return;
    }
    if (r <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, MSG_PEEK);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      reader.ended(false);
      return;
    }
    size_t used = reader.take(std::string_view(buf, static_cast<size_t>(n)));
    while (used > 0) {
      ssize_t got = recv(fd, buf, used, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used -= static_cast<size_t>(got);
    }
  }
}

void send_quietly(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The caller is told why in one line after the NUL his client waits for, and the connection is
// shut for sending.
void tell_and_shut(const std::string& told) {
  std::string bytes(1, '\0');
  bytes += told + "\r\n";
  send_quietly(STDOUT_FILENO, bytes);
  shutdown(STDOUT_FILENO, SHUT_WR);
}

// What the caller still sends is read and dropped for a moment before the connection is closed:
// a socket closed with unread bytes is reset, and the reset can throw away the line before his
// client shows it.
void drain_and_close() {
  const Steady::time_point deadline = Steady::now() + std::chrono::seconds(2);
  char buf[4096];
  size_t dropped = 0;
  while (dropped < (size_t{1} << 20)) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int left = left_ms(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) break;
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
  }
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
}

// Whether stderr is the caller's connection (inetd hands one socket as all three).
bool stderr_is_connection() {
  struct stat err {
  }, in{};
  if (fstat(STDERR_FILENO, &err) != 0 || fstat(STDIN_FILENO, &in) != 0) return true;
  return err.st_dev == in.st_dev && err.st_ino == in.st_ino;
}

// Whose the refusal is: the caller's (or his board's), or the sysop's set-up, which is said on
// stderr too (the journal under systemd), since it turns every caller away and DVS.LOG may be
// what cannot be written.
enum class Fault { callers, set_up };

// A refusal after the start-up: the line to the caller, one line in DVS.LOG.
int refuse(const PeerAddress& peer, const std::string& told, const std::string& logged,
           Fault fault = Fault::callers) {
  tell_and_shut(told);
  const std::string line = "RLogin: refused a caller from " + peer.text + ": " + logged;
  log_note(line);
  if (fault == Fault::set_up && !stderr_is_connection())
    std::fprintf(stderr, "dvs: %s\n", line.c_str());
  drain_and_close();
  return exit_status::ok;
}

std::string working_folder() {
  char here[4096];
  return getcwd(here, sizeof here) ? here : ".";
}

// Why no node could be taken when none is busy: the records folder that cannot be written, or
// else the lock files and their reasons.
std::string no_node_reason(Files& files, const HeldNode& held) {
  if (FileStatus folder = files.check_writable("."); !folder.ok())
    return "the records folder " + working_folder() + " cannot be written: " + folder.text();
  return "no node's lock file can be used: " + unusable_text(held.unusable);
}

bool is_socket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int rlogin_main(const DoorOptions& options) {
  if (!is_socket(STDIN_FILENO) || !is_socket(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "dvs: --rlogin takes a caller's connection on standard input and output, as "
                 "inetd, xinetd or a systemd socket with Accept=yes hands it\n");
    return exit_status::usage;
  }
  // The listener hands over the connection on 0, 1 and 2 alone; anything else it left open is
  // not the door's to hold.
  close_inherited_descriptors({});
  if (!options.records.empty() && chdir(options.records.c_str()) != 0) {
    std::string why =
        "dvs: cannot use the records folder " + options.records + ": " + std::strerror(errno);
    tell_and_shut(cannot_take_text);
    drain_and_close();
    if (!stderr_is_connection()) std::fprintf(stderr, "%s\n", why.c_str());
    return exit_status::stopped;
  }
  const PeerAddress peer = peer_of_socket(STDIN_FILENO);
  RloginReader reader;
  read_start_up(STDIN_FILENO, reader);

  // A machine with the disk and the clock only, for the log and the node's lock; the door's
  // own console comes once the caller is taken.
  set_platform(std::make_unique<ConsolePlatform>(-1, -1, ConsoleOptions{false, ""}));
  if (reader.state() != RloginReader::State::complete)
    return refuse(peer, start_up_text, reader.reason());
  ServerSettingsRead settings = read_server_settings();
  if (!settings.settings) return refuse(peer, cannot_take_text, settings.error, Fault::set_up);
  Admission admission = admit(*settings.settings, peer, reader.start());
  if (!admission.taken) return refuse(peer, admission.told, admission.logged);
  // Held until the process ends, however it ends.
  static HeldNode held;
  held = take_node(platform().files(), settings.settings->nodes);
  if (held.node == 0 && held.busy == 0)
    // No node's lock could be had at all: the sysop's to mend, not a busy server.
    return refuse(peer, cannot_take_text, no_node_reason(platform().files(), held), Fault::set_up);
  if (held.node == 0) {
    std::string why = "every node (" + std::to_string(held.busy) + ") is busy";
    if (!held.unusable.empty())
      why += "; the others' lock files cannot be used: " + unusable_text(held.unusable);
    return refuse(peer, busy_text, why);
  }
  send_quietly(STDOUT_FILENO, std::string_view("\0", 1));

  DropFile drop = admission.drop;
  drop.node = std::to_string(held.node);
  DoorOptions door_options = options;
  door_options.utf8 = options.utf8 || admission.utf8;
  std::string name = drop.first_name + (drop.last_name.empty() ? "" : " " + drop.last_name);
  std::string arrival = "RLogin: node " + drop.node + ": " + name + " of board " +
                        admission.board_tag + " from " + peer.text + " (terminal \"" +
                        admission.terminal + "\")";
  set_platform(nullptr);
  try {
    set_platform(make_headless_platform());
  } catch (const std::exception& e) {
    if (!stderr_is_connection())
      std::fprintf(stderr, "dvs: cannot open the console: %s\n", e.what());
    return exit_status::software;
  }
  return run_door([&] { start_up_with([&] { set_up_visit(drop, arrival, door_options); }); });
}

int rlogin_check(std::string& report) {
  std::unique_ptr<Platform> before = set_platform(std::make_unique<ReadOnlyPlatform>());
  Files& files = platform().files();
  auto item = [&](const std::string& label, const std::string& value) {
    report += label + ": " + value + "\n";
  };
  // What would stop the door server, in the order a sysop should mend it: the settings, the
  // records folder and its log (a folder that cannot be written leaves no node's lock to have
  // either), then the nodes.
  std::string settings_stop, nodes_stop;
  const std::string folder = working_folder();
  ServerSettingsRead read = read_server_settings();
  if (!read.settings) {
    item("settings", read.error);
    settings_stop = read.error;
  } else {
    const ServerSettings& s = *read.settings;
    if (s.from_file) {
      item("settings", folder + "/" + server_files::settings);
      struct stat st {};
      bool secrets = false;
      for (const ServerBoard& b : s.boards) secrets = secrets || !b.password.empty();
      if (secrets && stat(server_files::settings, &st) == 0 && (st.st_mode & 0004))
        item("  note", std::string(server_files::settings) +
                           " holds passwords and every user may read it (chmod o-r)");
    } else {
      item("settings", std::string("no ") + server_files::settings +
                           ": only callers from this machine are taken, as board LOCAL");
    }
    for (const ServerBoard& b : s.boards) {
      std::string minutes =
          b.minutes > 0 ? std::to_string(b.minutes) : std::to_string(s.minutes) + " (the default)";
      item("board " + b.tag, "from " + b.addresses_text() + ", minutes " + minutes + ", " +
                                 (b.password.empty() ? "no password" : "a password") +
                                 ", shown as \"" + b.shown_name() + "\"");
    }
    if (s.boards.empty()) settings_stop = std::string(server_files::settings) + " lists no board";
    item("minutes", std::to_string(s.minutes) + " unless a board says (a visit lasts at most 180)");
    // Each node's lock as the door would take it: busy while another door holds it; unusable
    // when it is no plain file, or could not be opened for writing or made.
    int busy = 0;
    std::vector<std::string> unusable;
    for (int node = 1; node <= s.nodes; ++node) {
      const std::string name = node_lock_name(node);
      std::unique_ptr<FileLock> lock;
      FileStatus status = files.try_lock(name, lock, 0);
      struct stat st {};
      if (status.ok()) status = files.check_writable(lstat(name.c_str(), &st) == 0 ? name : ".");
      if (status.error_number() == EWOULDBLOCK)
        ++busy;
      else if (!status.ok())
        unusable.push_back(status.text());
    }
    item("nodes", std::to_string(s.nodes) + " (" + node_lock_name(1) + " ... in the records " +
                      "folder), " + std::to_string(busy) + " busy now" +
                      (unusable.empty() ? ""
                                        : ", " + std::to_string(unusable.size()) +
                                              " whose lock file cannot be used"));
    if (!unusable.empty()) item("  cannot be used", unusable_text(unusable));
    if (unusable.size() == static_cast<size_t>(s.nodes))
      nodes_stop = "no node's lock file can be used: " + unusable_text(unusable);
  }
  std::string records_stop = what_would_stop([] { check_records_folder(); });
  item("records folder",
       folder + (records_stop.empty() ? ", can be written" : ": " + records_stop));
  std::string log_stop = what_would_stop(check_error_log);
  item(std::string("error log ") + record_files::error_log,
       log_stop.empty() ? "a plain file, or not there yet" : log_stop);
  std::string stop = settings_stop;
  if (stop.empty() && !records_stop.empty())
    stop = "in the records folder " + folder + ": " + records_stop;
  if (stop.empty()) stop = log_stop;
  if (stop.empty()) stop = nodes_stop;
  report += stop.empty() ? "dvs would take callers from these boards.\n"
                         : "dvs would take no callers: " + stop + "\n";
  set_platform(std::move(before));
  return stop.empty() ? exit_status::ok : exit_status::stopped;
}

int rlogin_check_main(const DoorOptions& options) {
  if (!options.records.empty() && chdir(options.records.c_str()) != 0) {
    std::printf(
        "records folder: %s: %s\ndvs would take no callers: the records folder cannot be used\n",
        options.records.c_str(), std::strerror(errno));
    return exit_status::stopped;
  }
  std::string report;
  int status = rlogin_check(report);
  std::fputs(report.c_str(), stdout);
  return status;
}

}  // namespace dvs
