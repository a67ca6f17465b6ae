// What the sysop's `dvs --watch` sees of a door, and what goes over the connection between
// them, whatever carries it: the door's listing line, and the watcher's keys with the commands
// among them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/platform/key_decoder.h"
#include "host/platform/platform.h"

namespace dvs {

// What a listing of the running doors shows of a visit.
struct WatchInfo {
  std::string node;       // the board's node, or empty
  std::string caller;     // the caller's name
  std::string time_left;  // as the status row shows it, e.g. " 479:58"
  long idle_seconds = 0;  // since the caller's last key
};

// The start-up sets this once the visit is known; until then a listing shows the process id
// and nothing more. The source runs inside the door's waits, never from a signal handler.
void set_watch_info(std::function<WatchInfo()> source);

// Where the door would offer itself to watchers and whether it could, for `dvs --check`: the
// label ("watch socket") and the text (its path, and what stands in the way).
struct WatchOffer {
  std::string label, text;
};
WatchOffer watch_offer();

// What the start-up set, or nothing yet.
WatchInfo current_watch_info();

// What goes over a watch connection (a Unix-domain socket here, a named pipe on Windows). A client
// first sends one request line. INFO is answered with one line (the process id, node, caller, time
// left and idle seconds, separated by tabs) and the connection is closed. WATCH is answered with a
// line: `accepted`, or the reason it is refused (and the connection is closed). After `accepted`
// the door sends the screen as terminal bytes and the watcher sends key bytes, in which `command`
// is doubled when meant as a key and `command` followed by `redraw` asks for the whole screen
// again.
namespace watch_protocol {
constexpr std::string_view info = "INFO\n";
constexpr std::string_view watch = "WATCH\n";
constexpr std::string_view accepted = "OK\n";
constexpr char command = '\xff';
constexpr char redraw = 'R';
}  // namespace watch_protocol

// The longest field of the INFO line.
constexpr size_t longest_watch_field = 64;

// The answer to INFO for the door with process id `pid`: one line, each field cut to
// longest_watch_field with its tabs and control characters made blanks.
std::string watch_info_line(long pid);
// The answer to a second WATCH while one watches: "dvs: node N is already being watched".
std::string already_watched_line(long pid);

// The watcher's bytes as keys: `command` doubled is the byte itself, `command` then `redraw`
// asks for the whole screen again (told to `on_redraw`), the rest goes through a KeyDecoder.
class WatcherKeys {
 public:
  void reset() { after_command_ = false; }
  void take(std::string_view bytes, const std::function<void()>& on_redraw);
  // The next whole key; `settled` as KeyDecoder's.
  std::optional<Key> next(bool settled) { return decoder_.next(settled); }
  bool buffered() const { return !decoder_.empty(); }

 private:
  KeyDecoder decoder_;
  bool after_command_ = false;
};

}  // namespace dvs
