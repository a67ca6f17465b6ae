// A caller's bytes on a real socket through the telnet line: commands are taken out, the rest
// is read as typed, and what the door sends still goes out.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/platform/posix/stream_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  {
    dvs::StreamLine line(fds[0], fds[0], dvs::StreamOptions{true, size % 2 == 1});
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t typed = 0;
    // Fed in pieces, so that commands and sequences are cut between reads.
    while (!bytes.empty()) {
      size_t piece = std::min<size_t>(bytes.size(), 1 + bytes.size() % 97);
      if (write(fds[1], bytes.data(), piece) != static_cast<ssize_t>(piece)) std::abort();
      bytes.remove_prefix(piece);
      while (line.byte_waiting()) {
        int b = line.read_byte();
        if (b < 0 || b > 255) std::abort();
        ++typed;
      }
    }
    if (typed > size) std::abort();
    line.send("\xFF\xFE text \r\n");
    if (!line.carrier()) std::abort();
    line.restore();
  }
  close(fds[0]);
  close(fds[1]);
  return 0;
}
