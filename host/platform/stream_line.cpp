#include "host/platform/stream_line.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "host/platform/terminal_view.h"

namespace dvs {

namespace {

// What starts an RLogin client's window-size message.
constexpr char window_marker[4] = {'\xff', '\xff', 's', 's'};

constexpr unsigned char iac = 255, sb = 250, se = 240, will = 251, wont = 252, do_ = 253,
                        dont = 254;

}  // namespace

std::string telnet_socket_problem(int fd) {
  const std::string number = std::to_string(fd);
  struct stat st {};
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return "descriptor " + number + " is not open";
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
    return "descriptor " + number + " is not a socket";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
    return "socket " + number + " is not connected";
  return "";
}

void SubnegotiationFilter::filter(std::string_view wire, std::string& out) {
  for (char c : wire) {
    auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::data:
        if (b == iac)
          state_ = State::command;  // held back until the command is known
        else
          out += c;
        break;
      case State::command:
        if (b == sb) {
          state_ = State::inside;
        } else {
          out += static_cast<char>(iac);
          out += c;
          // A negotiation names its option in the next byte, whatever its value.
          state_ = (b == will || b == wont || b == do_ || b == dont) ? State::option : State::data;
        }
        break;
      case State::option:
        out += c;
        state_ = State::data;
        break;
      case State::inside:
        if (b == iac) state_ = State::inside_command;
        break;
      case State::inside_command:
        if (b == se) {
          state_ = State::data;
        } else if (b == iac) {
          state_ = State::inside;  // a 255 in the subnegotiation's data
        } else {
          // A command inside a subnegotiation ends it, as if it had ended there.
          state_ = State::command;
          filter(std::string_view(&c, 1), out);
        }
        break;
    }
  }
}

void WindowSizeFilter::filter(std::string_view wire, std::string& out) {
  for (char c : wire) {
    if (skip_ > 0) {
      --skip_;
      continue;
    }
    if (c == window_marker[seen_]) {
      if (++seen_ == 4) {
        seen_ = released_ = 0;
        skip_ = 8;
      }
      continue;
    }
    // The bytes seen start no message after all. Only FF repeats in the marker: after FF FF,
    // another FF lets the first go and still leaves FF FF seen.
    if (seen_ == 2 && c == window_marker[0]) {
      if (released_ > 0)
        --released_;
      else
        out += c;
      continue;
    }
    release(out);
    seen_ = released_ = 0;
    if (c == window_marker[0])
      seen_ = 1;
    else
      out += c;
  }
}

void WindowSizeFilter::release(std::string& out) {
  out.append(window_marker + released_, static_cast<size_t>(seen_ - released_));
  released_ = seen_;
}

StreamLine::StreamLine(int in_fd, int out_fd, StreamOptions options)
    : FdLine(in_fd, out_fd, options.limits),
      utf8_(options.utf8),
      rlogin_(options.rlogin),
      rlogin_hold_(options.rlogin_hold) {
  termios modes{};
  if (isatty(in_fd) && tcgetattr(in_fd, &modes) == 0) set_modes(modes, raw_modes(modes));
  if (options.telnet) {
    // As a proxy the parser reports the client's negotiation and answers none of it: the board
    // has settled the session already.
    telnet_ = telnet_init(nullptr, on_telnet, TELNET_FLAG_PROXY, this);
    if (!telnet_) throw std::bad_alloc();
  }
}

StreamLine::~StreamLine() {
  if (telnet_) telnet_free(telnet_);
}

void StreamLine::received(std::string_view wire) {
  if (telnet_) {
    passed_.clear();
    subnegotiations_.filter(wire, passed_);
    if (!passed_.empty()) telnet_recv(telnet_, passed_.data(), passed_.size());
  } else if (rlogin_) {
    passed_.clear();
    window_sizes_.filter(wire, passed_);
    typed(passed_);
    if (window_sizes_.holding())
      hold_until_ = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(rlogin_hold_));
  } else {
    typed(wire);
  }
}

void StreamLine::input_quiet() {
  if (!window_sizes_.holding() || std::chrono::steady_clock::now() < hold_until_) return;
  passed_.clear();
  window_sizes_.release(passed_);
  typed(passed_);
}

int StreamLine::wake_within_ms() {
  // Bytes whose hold has passed are let go now, as typed: a wait that takes no keys (for the
  // records' lock, say) then sleeps as for any key the caller typed ahead.
  input_quiet();
  if (!window_sizes_.holding()) return -1;
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(hold_until_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 60000)));
}

void StreamLine::encode(std::string_view bytes) {
  std::string converted;
  if (utf8_) {
    for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      if (b < 128) {
        converted += c;
      } else {
        converted += cp437_glyph(b);
      }
    }
    bytes = converted;
  }
  if (telnet_) {
    telnet_send(telnet_, bytes.data(), bytes.size());
  } else {
    queue(bytes);
  }
}

void StreamLine::on_telnet(telnet_t*, telnet_event_t* event, void* self) {
  auto* line = static_cast<StreamLine*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      line->typed(std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_SEND:
      line->queue(std::string_view(event->data.buffer, event->data.size));
      break;
    default:
      break;  // negotiation, subnegotiation and the parser's complaints: nothing to do
  }
}

}  // namespace dvs
