// The caller on an already connected stream: a socket the board handed over, or this
// process's stdin and stdout (often a pseudo-terminal the board made).
#pragma once

#include <string>
#include <string_view>

#include "host/platform/line_codec.h"
#include "host/platform/posix/fd_line.h"
#include "host/platform/system.h"

namespace dvs {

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
  LineCodec codec_;
  std::string wire_;
};

}  // namespace dvs
