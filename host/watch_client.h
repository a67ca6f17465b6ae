// `dvs --watch`: the sysop's window on the doors running on this machine. Lists them, or
// attaches this terminal to one: its local screen shown here, the keys typed here its local keys.
#pragma once

#include <string>

namespace dvs {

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
