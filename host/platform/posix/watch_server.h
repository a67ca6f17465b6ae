// The door's side of `dvs --watch`: a Unix-domain socket of this process's own, on which the
// sysop attaches a terminal to the local screen and types on the local keyboard, and on which a
// listing of the running doors asks what this one is doing.
#pragma once

#include <poll.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/platform.h"
#include "host/platform/posix/console_keyboard.h"
#include "host/platform/screen.h"
#include "host/platform/terminal_view.h"
#include "host/platform/watch.h"

namespace dvs {

// The folder this user's doors put their sockets in: $XDG_RUNTIME_DIR/dvs when XDG_RUNTIME_DIR
// is set, else shared_watch_folder().
std::string watch_folder();
// The user's own folder in the working folder, for doors started without XDG_RUNTIME_DIR:
// .dvs-watch/UID (UID: the user's number). Doors of several users share a records folder, so
// each user has a folder of his own under .dvs-watch, which any of them may make and which is
// made open to all with the sticky bit, as /tmp is.
std::string shared_watch_folder();
// The shared parent `folder` lies in (its .dvs-watch) when `folder` is a user's folder in one
// (named with this user's number, in a folder named .dvs-watch); else empty.
std::string shared_watch_parent(const std::string& folder);
// Why a folder that is there may not hold the doors' sockets: it is not a folder (a symbolic
// link is not one), another user owns it, or users other than its owner may write into it; or
// its shared parent is not a folder, or may be written by others and has no sticky bit. Empty
// when it may (or is not there yet).
std::string watch_folder_problem(const std::string& folder);
// The socket of the door with process id `pid` in `folder`.
std::string watch_socket_path(const std::string& folder, long pid);

class WatchServer {
 public:
  // Listens on `folder`/<pid>.sock, making the folder (owner only) when it is missing, and its
  // shared parent (open to all, sticky) when it is a user's folder in one and that is missing.
  // Throws std::system_error when a folder or the socket cannot be made or is not safe to use.
  WatchServer(Screen& screen, const std::string& folder);
  // Lets the watcher go and removes the socket.
  ~WatchServer();
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  const std::string& path() const { return path_; }

  // The descriptors to poll and what for, written into `fds`; returns how many. Connections
  // found dead or too slow since the last service are let go first.
  static constexpr int max_poll_fds = 6;
  int poll_fds(pollfd* fds, int room);
  // How soon a connection that has not said what it wants is to be let go, in milliseconds;
  // -1 when none is waiting.
  int wake_within_ms() const;
  // Takes new connections, answers requests and reads the watcher's keys, for whichever of the
  // descriptors `fds` reports ready (descriptors that are not the server's are passed over).
  void service(const pollfd* fds, int count);

  // The watcher's next key, decoded like the console's own.
  std::optional<Key> read_key();
  bool keys_buffered() const { return keys_.buffered(); }
  bool watched() const { return watcher_ != nullptr; }

  // Most a watcher may fall behind before it is let go.
  static constexpr size_t backlog_limit = 256 * 1024;
  // How long a new connection may take to say what it wants.
  static constexpr int request_wait_ms = 5000;

 private:
  struct Pending {
    int fd;
    std::string request;
    long long deadline_ms;
  };
  struct Watcher {
    int fd = -1;
    std::string backlog;
    bool broken = false;
    std::unique_ptr<TerminalView> view;
  };

  void accept_all();
  // False when the connection is finished with (answered or gone).
  bool read_request(Pending& p);
  void answer_info(int fd);
  void attach(int fd);
  void detach();
  void queue(std::string_view bytes);
  void send_backlog();
  // Reads what the watcher sent, waiting up to `timeout_ms`; false when nothing came.
  bool read_watcher(int timeout_ms);
  void take_watcher_bytes(std::string_view bytes);

  Screen& screen_;
  std::string path_;
  int listen_fd_ = -1;
  std::vector<Pending> pending_;
  std::unique_ptr<Watcher> watcher_;
  WatcherKeys keys_;
};

// Removes this process's watch socket; safe in a signal handler (only unlink(2)).
void remove_watch_socket_now();

}  // namespace dvs
