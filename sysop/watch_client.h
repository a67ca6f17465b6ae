// `dvs --watch`: the sysop's window on the doors running on this machine. Lists them, or
// attaches this terminal to one: its local screen shown here, the keys typed here its local keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dvs {

// What a door sends a watcher, made safe for the sysop's terminal before it is shown there:
// the terminal's command strings (OSC, such as a clipboard write, DCS, APC, PM and SOS) and the
// C1 controls (U+0080-U+009F) are taken out whole, across reads; text, control sequences
// (ESC [ ...) and other escapes pass as they came.
class MirrorFilter {
 public:
  std::string filter(std::string_view bytes);

 private:
  enum class State { text, escape, sequence, command_string, string_escape, c1_lead };
  State state_ = State::text;
};

// A field a door reports, as it may be shown: printable ASCII only, at most `width` characters.
std::string shown_field(std::string_view text, size_t width);

// A process id as the sysop or a door's registration writes it: digits only, at most nine.
std::optional<long> number_of(std::string_view text);

// A door's row in the list of doors, from its answer to the info request (none when it did not
// answer in time).
std::string watch_row(long pid, const std::optional<std::string>& answer);
// The list of doors: the heading and the rows, or a line that says there are none.
std::string watch_table(const std::string& rows);

// With an empty `id`, lists the doors running now; else attaches this terminal (stdin and
// stdout) to the door whose process id is `id` until Ctrl-] or the door's end. Returns the exit
// status: 0, 1 when there is no such door or it refuses, 2 for a wrong use (an id that is not a
// number, no terminal to attach).
int watch_main(const std::string& id);
// The same on the given descriptors (stdin, stdout and stderr in the program).
int watch_main(const std::string& id, int in_fd, int out_fd, int err_fd);

// The key that detaches the terminal from a door: Ctrl-].
constexpr char detach_key = 0x1d;

}  // namespace dvs
