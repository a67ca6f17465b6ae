#include "host/platform/stream_line.h"

#include <libtelnet.h>
#include <unistd.h>

#include <new>

#include "host/platform/terminal_view.h"

namespace dvs {

StreamLine::StreamLine(int in_fd, int out_fd, StreamOptions options)
    : FdLine(in_fd, out_fd, options.limits), utf8_(options.utf8) {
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
    telnet_recv(telnet_, wire.data(), wire.size());
  } else {
    typed(wire);
  }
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
