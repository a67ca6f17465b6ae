// The caller on an already connected stream: a socket the board handed over, or this
// process's stdin and stdout (often a pseudo-terminal the board made).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/platform/fd_line.h"

struct telnet_t;
union telnet_event_t;

namespace dvs {

struct StreamOptions {
  // The board has negotiated a telnet session on the socket: commands from the client are
  // taken out of what it types, 0xFF is doubled on the way out, and nothing is answered.
  bool telnet = false;
  // Bytes 128-255 go to the caller as the UTF-8 of their code page 437 glyphs.
  bool utf8 = false;
  // An RLogin connection: the client's window-size messages are taken out of what it types.
  bool rlogin = false;
  // How long bytes that may start a window-size message wait for the rest before they are
  // taken as typed: a client sends a message in one piece, so its parts come together.
  double rlogin_hold = 0.25;
  SendLimits limits{};
};

// Takes an RLogin client's window-size messages (FF FF 73 73 and eight bytes of rows, columns
// and pixels) out of its bytes, wherever they come and however they are split across reads; the
// door draws 80 by 25 whatever the window, so the sizes are of no use. Everything else passes
// as it came: bytes that may start a message (FF, FF FF, FF FF 73) are held back until the
// byte after them shows they start none, or until release() lets them go because nothing has
// followed (a caller who typed a lone FF). A message whose start was let go that way is still
// known by the rest of it, whose sizes are taken out all the same.
class WindowSizeFilter {
 public:
  // Appends what passes of `wire` to `out`.
  void filter(std::string_view wire, std::string& out);
  // Appends the bytes held back to `out`, as keys.
  void release(std::string& out);
  // Whether bytes are held back.
  bool holding() const { return seen_ > released_; }

 private:
  int seen_ = 0;      // bytes of the marker FF FF 73 73 seen so far
  int released_ = 0;  // how many of those release() has let go already (the rest are held)
  int skip_ = 0;      // bytes of a message's sizes still to take out
};

// Takes every subnegotiation (IAC SB ... IAC SE) out of a telnet client's bytes, across reads,
// whatever its length: the door negotiates nothing, so none is of use to it, and this way none
// can turn on compression of the client's input (COMPRESS2, which would inflate a few bytes into
// megabytes of keys) or spill an overlong one into the keys. Everything else passes as it came.
class SubnegotiationFilter {
 public:
  // Appends what passes of `wire` to `out`.
  void filter(std::string_view wire, std::string& out);

 private:
  enum class State { data, command, option, inside, inside_command };
  State state_ = State::data;
};

// Why descriptor `fd` cannot be a telnet caller's line: "descriptor N is not open", "descriptor
// N is not a socket" (a terminal or a pipe: the door would play on it beside whoever reads it
// already) or "socket N is not connected"; empty when it can. The door refuses such a line at
// start, and `dvs --check` says the same.
std::string telnet_socket_problem(int fd);

// Carrier is the connection being open. A terminal on `in_fd` is put in raw mode until
// restore() or the end of the line. The descriptors are not closed.
class StreamLine : public FdLine {
 public:
  StreamLine(int in_fd, int out_fd, StreamOptions options = {});
  ~StreamLine() override;

  // While bytes are held back for the rest of a window-size message: how long until they are
  // let go as typed (those whose time has come are let go first).
  int wake_within_ms() override;

 protected:
  void received(std::string_view wire) override;
  void input_quiet() override;
  void encode(std::string_view bytes) override;

 private:
  static void on_telnet(telnet_t* telnet, telnet_event_t* event, void* self);

  bool utf8_;
  telnet_t* telnet_ = nullptr;
  SubnegotiationFilter subnegotiations_;
  bool rlogin_;
  WindowSizeFilter window_sizes_;
  double rlogin_hold_;
  std::chrono::steady_clock::time_point hold_until_{};
  std::string passed_;
};

}  // namespace dvs
