// A telnet client's stream built from the input: plain text, negotiations, subnegotiations of
// every length up to 64 KiB (COMPRESS2 among them, followed by a zlib stream that would inflate
// to a megabyte of 'Z'), and raw bytes; sent over a real socket in pieces that cut commands
// apart. Nothing that was inside a subnegotiation may become a key, and no more keys may come
// out than bytes went in.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/platform/posix/stream_line.h"

namespace {

constexpr char iac = '\xff', sb = '\xfa', se = '\xf0';
constexpr char compress2 = '\x56';

// zlib at its best on a megabyte of 'Z': 19 bytes, 1015 zeros, 6 bytes.
std::string deflated_megabyte() {
  std::string z = "\x78\xda\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\x9e\xeb\x1f\xc4\x10\xbe\x40\x01";
  z.resize(19);  // the literal holds NULs
  z.append(1015, '\0');
  z += "\x7c\x06\xba\x69\x54\x61";
  return z;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  std::string wire;
  bool raw = false;  // raw bytes may spell anything, 'Z' included
  // A few megabytes at most: sixty-four subnegotiations of the largest size.
  while (!in.empty() && wire.size() < (size_t{4} << 20)) {
    uint8_t kind = in.byte();
    switch (kind % 5) {
      case 0: {  // plain text, never a 'Z'; a 255 is sent doubled
        for (int n = in.byte(); n > 0 && !in.empty(); --n) {
          char c = static_cast<char>(in.byte());
          if (c == 'Z') c = 'z';
          wire += c;
          if (c == iac) wire += iac;
        }
        break;
      }
      case 1: {  // a subnegotiation of any length up to 64 KiB, its data all 'Z'
        char option = (kind & 0x80) ? compress2 : static_cast<char>(in.byte());
        if (option == iac) option = '\0';  // an option of 255 would have to be sent doubled
        size_t length = static_cast<size_t>(in.byte()) << 8 | in.byte();
        wire += {iac, sb, option};
        wire.append(length, 'Z');
        wire += {iac, se};
        break;
      }
      case 2:  // compression asked for, then what it would inflate
        wire += {iac, sb, compress2, iac, se};
        wire += deflated_megabyte();
        break;
      case 3:  // a negotiation: IAC, a command, an option
        wire += {iac, static_cast<char>(0xfb + in.byte() % 4), static_cast<char>(in.byte())};
        break;
      case 4:  // raw bytes
        raw = true;
        for (int n = in.byte() % 16; n > 0 && !in.empty(); --n)
          wire += static_cast<char>(in.byte());
        break;
    }
  }

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  {
    dvs::StreamLine line(fds[0], fds[0], dvs::StreamOptions{true, false});
    std::string_view bytes = wire;
    std::string typed;
    size_t piece_size = 1 + size % 4093;
    while (!bytes.empty()) {
      size_t piece = std::min(bytes.size(), piece_size);
      if (write(fds[1], bytes.data(), piece) != static_cast<ssize_t>(piece)) std::abort();
      bytes.remove_prefix(piece);
      while (line.byte_waiting()) typed += static_cast<char>(line.read_byte());
    }
    if (typed.size() > wire.size()) std::abort();                    // nothing was inflated
    if (!raw && typed.find('Z') != std::string::npos) std::abort();  // nothing spilled
    line.restore();
  }
  close(fds[0]);
  close(fds[1]);
  return 0;
}
