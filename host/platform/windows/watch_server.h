// The door's side of `dvs --watch` on Windows: a named pipe of this process's own, on which the
// sysop attaches a console to the local screen and types on the local keyboard, and on which a
// listing of the running doors asks what this one is doing. All of it runs on the door's one
// thread: overlapped I/O whose events the console waits on with its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/platform.h"
#include "host/platform/screen.h"
#include "host/platform/terminal_view.h"
#include "host/platform/watch.h"
#include "host/platform/windows/win.h"

namespace dvs {

// The folder this user's doors register their pipes in, for a listing to find them (Windows
// cannot list the pipes themselves): %LOCALAPPDATA%\dvs\watch, in the user's own profile.
// Empty when the system names no such folder.
std::string watch_folder();
// Why a folder that is there may not hold the registrations: it is not a folder, or it is a
// link to somewhere else (a symbolic link or a junction). Empty when it may, or is not there.
std::string watch_folder_problem(const std::string& folder);
// The registration of the door with process id `pid` in `folder`: <folder>\<pid>.pipe, a file
// holding the pipe's name, there as long as the door runs (the system removes it when the door
// is killed).
std::string watch_registration_path(const std::string& folder, long pid);
// The pipe of this user's door with process id `pid`: \\.\pipe\dvs-watch-<user's SID>-<pid>.
// Empty when this process's user cannot be told.
std::wstring watch_pipe_name(long pid);
// Whether the process with id `pid` runs as this process's user; false when it cannot be told.
bool runs_as_this_user(DWORD pid);
// Whether a process with id `pid` is running (one of another user's that cannot be looked at
// counts as running).
bool process_running(DWORD pid);
// The process ids of the doors registered in `folder`, in order.
std::vector<long> watch_registrations(const std::string& folder);

class WatchServer {
 public:
  // Makes `folder` (this user alone may enter the part it makes) when it is missing, creates the
  // pipe (this user alone may open it, from this machine only) and registers it in `folder`.
  // Throws std::system_error when the folder or the pipe cannot be had.
  WatchServer(Screen& screen, const std::string& folder);
  // Lets the watcher go and removes the registration.
  ~WatchServer();
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  const std::wstring& pipe_name() const { return pipe_name_; }
  const std::string& registration() const { return registration_path_; }

  // The events of the pipe's operations under way, written into `handles`; returns how many
  // (never more than max_handles). A watcher found gone or too far behind, and connections past
  // their time, are let go first. Never blocks.
  static constexpr int max_handles = 4;
  int wait_handles(HANDLE* handles, int room);
  // How soon a connection that has not said what it wants is to be let go, in milliseconds;
  // -1 when none is waiting.
  int wake_within_ms() const;
  // Takes new connections, answers requests, sends the watcher what is due and reads his keys,
  // for whichever operations have finished; call it after every wait. Never blocks.
  void service();

  // The watcher's next key, decoded like the console's own; an escape sequence that has begun
  // waits up to escape_wait_ms for its rest.
  std::optional<Key> read_key();
  bool keys_buffered() const { return keys_.buffered(); }
  bool watched() const { return watcher_ != nullptr; }

  // Most a watcher may fall behind before it is let go.
  static constexpr size_t backlog_limit = 256 * 1024;
  // How long a new connection may take to say what it wants (and to take the answer).
  static constexpr int request_wait_ms = 5000;
  static constexpr int escape_wait_ms = 30;

 private:
  struct Operation {
    OVERLAPPED overlapped{};
    windows::Handle event;  // manual reset, as overlapped I/O needs
    bool busy = false;      // started, and its end not yet taken
  };
  // One instance of the pipe: listening, then a connection that has yet to say what it wants,
  // then the watcher's. Its operations are ended before it is closed.
  struct Connection {
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Start a read of up to `size` bytes into `buf`, or a write of `sending`; false when the
    // pipe has gone.
    bool start_read(size_t size);
    bool start_write();
    // Whether `op` has ended and its end is yet to be taken.
    static bool ended(const Operation& op) {
      return op.busy && HasOverlappedIoCompleted(&op.overlapped);
    }
    // Takes the end of `op`: false when it failed (GetLastError says why).
    bool take_end(Operation& op, DWORD& bytes);

    windows::Handle pipe;
    Operation in;   // the connect, then reads
    Operation out;  // writes
    char buf[4096];
    std::string sending;  // the bytes of the write under way
    std::string request;
    long long deadline_ms = 0;
    bool answered = false;  // its answer is on its way; closed once that has gone
  };
  struct Watcher {
    std::unique_ptr<Connection> connection;
    std::string backlog;
    bool broken = false;
    std::unique_ptr<TerminalView> view;
  };
  enum class Request { waiting, done, watch };

  // A new instance of the pipe, or nullptr (GetLastError says why).
  std::unique_ptr<Connection> make_instance();
  size_t room_for_pending() const;
  void take_connections();
  Request serve_pending(Connection& c);
  void answer(Connection& c, std::string text);
  void attach(std::unique_ptr<Connection> c);
  void detach();
  void let_go_of_the_late();
  void queue(std::string_view bytes);
  void send_backlog();
  void take_watcher_bytes(std::string_view bytes);
  // Takes what the watcher sent, waiting up to `timeout_ms` for it; false when nothing came.
  bool read_watcher(int timeout_ms);

  Screen& screen_;
  std::wstring pipe_name_;
  std::string registration_path_;
  HANDLE registration_ = INVALID_HANDLE_VALUE;
  // Whether remove_watch_registration_now may close it (it knows one door's only).
  bool registered_now_ = false;
  std::unique_ptr<Connection> listener_;
  std::vector<std::unique_ptr<Connection>> pending_;
  std::unique_ptr<Watcher> watcher_;
  WatcherKeys keys_;
};

// Removes this process's registration; safe in a console control handler, on its own thread
// (it only closes the registration's handle, which deletes it).
void remove_watch_registration_now();

}  // namespace dvs
