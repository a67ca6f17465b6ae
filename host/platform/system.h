// What start-up asks of the system it runs on beyond the platform: its console, how a board's
// handles and ports are named, and what a handle the board gave is. Each system has its own
// (host/platform/posix/system.cpp, host/platform/windows/system.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/platform/platform.h"

namespace dvs {

// The console on stdin and stdout, offered to watchers.
std::unique_ptr<Platform> make_console_platform();
// A console with no terminal at all, for a door whose stdin and stdout are the caller's line:
// the screen is kept in memory and offered to watchers, whose keys are the only local keys.
std::unique_ptr<Platform> make_headless_platform();

// Whether standard input or output is a terminal (a console window on Windows), as the local
// console needs one.
bool stdio_is_terminal();

// Closes every handle the door inherited but the standard three and `keep` (the caller's, as
// the drop file names them). Nothing of the door's own is open yet when it is called.
void close_inherited_handles(const std::vector<int>& keep);

// The serial device of a board's COM port N (1-4): /dev/ttyS0-3; COM1-COM4 on Windows.
std::string serial_port_device(int port);
// The device of a serial line the board passes open as handle N ("/dev/fd/N"), and the handle
// a device path names (-1 when it names none).
std::string serial_handle_device(int handle);
int handle_of_device(const std::string& device);

// Reads at most `most` bytes of a file that must be a regular one (a named pipe or a terminal in
// its place would hold the door for ever); "" when read, else why not ("not a regular file", or
// the system's words).
std::string read_regular_file(const std::string& path, size_t most, std::string& text);

// Writes `bytes` to `path` through a temporary file beside it, so that a reader (a web server,
// the board) never finds half a bulletin. `path` must be a regular file or nothing: a link, a
// named pipe, a device or a folder there is refused with what it is. The temporary file gets a
// name of its own that no one can have planted (mkstemp in the same folder), the permissions
// (and group, where this user may give it) of the file it replaces, or those a new file gets
// under the umask, and is synced before it is renamed over `path`; it is removed on failure.
// Returns "" when done, else what failed and why.
std::string replace_file(const std::string& path, const std::string& bytes);

// Why handle `handle` cannot be a telnet caller's line: "descriptor N is not open", "descriptor
// N is not a socket" (a terminal or a pipe: the door would play on it beside whoever reads it
// already) or "socket N is not connected"; empty when it can. The door refuses such a line at
// start, and `dvs --check` says the same.
std::string telnet_socket_problem(int handle);

}  // namespace dvs
