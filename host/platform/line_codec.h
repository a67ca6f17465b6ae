// What the caller's bytes mean, whatever carries them (a descriptor here, a Winsock socket on
// Windows): the telnet protocol taken out of what a client types and 0xFF doubled on the way
// out, an RLogin client's window-size messages taken out, Enter counted once, and code page 437
// sent as UTF-8 where the caller asks for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace dvs {

// How long a send may wait for a caller who takes nothing, and how much may stay queued.
struct SendLimits {
  double bound = 10.0;  // seconds one send() may wait before it throws LineTimeout
  // Bytes left queued when a send gives up: beyond this the caller counts as gone (the carrier
  // drops) rather than letting the queue grow without end.
  size_t queue_limit = size_t{1} << 20;
};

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

// Enter counted once: the LF or NUL a client sends after CR is dropped, and a LF alone is Enter
// (13), as a terminal's Enter key gives it.
class EnterFolding {
 public:
  // Appends the keys `bytes` type to `keys`.
  void typed(std::string_view bytes, std::string& keys);

 private:
  bool after_cr_ = false;
};

// The wire form of a stream line's bytes both ways, as StreamOptions asks: what comes is taken
// through the filters (telnet or RLogin) into the bytes typed, and what is sent is put in its
// wire form. The bytes typed are as the client typed them (Enter is the line's to fold).
class LineCodec {
 public:
  explicit LineCodec(const StreamOptions& options);
  ~LineCodec();
  LineCodec(const LineCodec&) = delete;
  LineCodec& operator=(const LineCodec&) = delete;

  // Bytes that came over the wire.
  void received(std::string_view wire);
  // Nothing more has come for now and nothing typed is waiting: bytes held back to see what
  // follows them are let go as typed once their hold is over.
  void quiet();
  // While bytes are held back for the rest of a window-size message: how long until they are
  // let go (those whose time has come are let go first); -1 when none are held.
  int wake_within_ms();
  // What was typed since the last take.
  std::string take_typed();
  // Appends the wire form of `bytes` to `wire`.
  void encode(std::string_view bytes, std::string& wire);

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
  std::string typed_;
  std::string* wire_ = nullptr;  // where telnet's output goes during encode()
};

}  // namespace dvs
