#include "host/platform/line_codec.h"

#include <libtelnet.h>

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

void EnterFolding::typed(std::string_view bytes, std::string& keys) {
  for (char c : bytes) {
    bool after_cr = after_cr_;
    after_cr_ = c == '\r';
    if (after_cr && (c == '\n' || c == '\0')) continue;  // the rest of a CR LF or CR NUL
    keys += c == '\n' ? '\r' : c;
  }
}

LineCodec::LineCodec(const StreamOptions& options)
    : utf8_(options.utf8), rlogin_(options.rlogin), rlogin_hold_(options.rlogin_hold) {
  if (options.telnet) {
    // As a proxy the parser reports the client's negotiation and answers none of it: the board
    // has settled the session already.
    telnet_ = telnet_init(nullptr, on_telnet, TELNET_FLAG_PROXY, this);
    if (!telnet_) throw std::bad_alloc();
  }
}

LineCodec::~LineCodec() {
  if (telnet_) telnet_free(telnet_);
}

void LineCodec::received(std::string_view wire) {
  if (telnet_) {
    passed_.clear();
    subnegotiations_.filter(wire, passed_);
    if (!passed_.empty()) telnet_recv(telnet_, passed_.data(), passed_.size());
  } else if (rlogin_) {
    window_sizes_.filter(wire, typed_);
    if (window_sizes_.holding())
      hold_until_ = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(rlogin_hold_));
  } else {
    typed_ += wire;
  }
}

void LineCodec::quiet() {
  if (!window_sizes_.holding() || std::chrono::steady_clock::now() < hold_until_) return;
  window_sizes_.release(typed_);
}

int LineCodec::wake_within_ms() {
  // Bytes whose hold has passed are let go now, as typed: a wait that takes no keys (for the
  // records' lock, say) then sleeps as for any key the caller typed ahead.
  quiet();
  if (!window_sizes_.holding()) return -1;
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(hold_until_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 60000)));
}

std::string LineCodec::take_typed() {
  std::string typed;
  typed.swap(typed_);
  return typed;
}

void LineCodec::encode(std::string_view bytes, std::string& wire) {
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
    wire_ = &wire;
    telnet_send(telnet_, bytes.data(), bytes.size());
    wire_ = nullptr;
  } else {
    wire += bytes;
  }
}

void LineCodec::on_telnet(telnet_t*, telnet_event_t* event, void* self) {
  auto* codec = static_cast<LineCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      codec->typed_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (codec->wire_) codec->wire_->append(event->data.buffer, event->data.size);
      break;
    default:
      break;  // negotiation, subnegotiation and the parser's complaints: nothing to do
  }
}

}  // namespace dvs
