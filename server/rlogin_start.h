// The RLogin start-up a board's client sends before the caller plays: a NUL, then the client
// user name, the server user name and the terminal type with its speed, each ended by a NUL.
// Read from bytes into plain values, or refused with a reason; nothing here touches a socket.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dvs {

// The longest field a start-up may carry, without its NUL.
constexpr size_t rlogin_field_limit = 128;
// Seconds a client has to send its whole start-up.
constexpr double rlogin_start_limit = 10;

struct RloginStart {
  std::string client_user;  // the board's password in the tagless form; else anything
  std::string server_user;  // "[TAG]Name" or "Name"
  std::string terminal;     // "ansi-bbs/115200", "xtrn=dvs", "/" or empty
};

// Takes the start-up in whatever pieces it comes. Once complete or refused it takes no more, so
// the bytes after the last NUL are left for the line.
class RloginReader {
 public:
  enum class State { reading, complete, refused };

  // Takes bytes up to the end of the start-up; returns how many it took.
  size_t take(std::string_view bytes);
  // The connection ended (or the time ran out, with `timed_out`) before the start-up was whole.
  void ended(bool timed_out);

  State state() const { return state_; }
  const RloginStart& start() const { return start_; }
  // Why the start-up was refused, for the log: "the first byte is 0x47, not a NUL".
  const std::string& reason() const { return reason_; }

 private:
  void refuse(std::string why);

  State state_ = State::reading;
  int field_ = -1;  // -1 before the first NUL; then 0, 1, 2 for the three fields
  RloginStart start_;
  std::string reason_;
};

// The server user field split into the board's tag and the caller's name: "[TAG]Name" gives
// both; "Name" has no tag. A field that opens a bracket and never closes it is all name.
struct ServerUser {
  bool tagged = false;
  std::string tag;
  std::string name;
};
ServerUser split_server_user(std::string_view field);

// What the terminal field says of the caller's terminal.
struct TerminalType {
  std::string type;       // lower case; empty for the defaults ("/" or nothing)
  long speed = 0;         // 0 when not given or not a number
  std::string door_code;  // "xtrn=CODE": the door a client names; any code is taken
  bool colour = true;     // false for a "dumb" terminal
  bool utf8 = false;      // a terminal that takes UTF-8 ("...utf8", "...utf-8")
};
TerminalType read_terminal(std::string_view field);

// Bytes from outside made safe for a log line: printable ASCII as it is, anything else as \xNN,
// cut at `most` characters with "..." after.
std::string loggable(std::string_view bytes, size_t most = 40);

}  // namespace dvs
