// The league's packet reader on anything another board's machine (or anyone on the internet
// who reaches the mailer) can send: as it came, and once more with a checksum that fits, so
// that every line behind the checksum is tried too. What reads must write back to the same
// bytes. The league's state file goes through its reader the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "league/packet.h"
#include "league/standings.h"

namespace {

void read_and_write_back(std::string_view bytes) {
  dvs::PacketRead read = dvs::read_packet(bytes);
  if (!read.ok) return;
  std::string text = dvs::packet_text(read.packet);
  dvs::PacketRead again = dvs::read_packet(text);
  // A packet that reads is one this program could have written: the same again, byte for byte.
  if (!again.ok || dvs::packet_text(again.packet) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_and_write_back(bytes);
  if (size <= dvs::max_packet_size) {
    std::string body(bytes);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", dvs::crc32_of(body));
    read_and_write_back(body + "crc " + crc + "\r\n");
  }
  dvs::LeagueState state;
  std::string why;
  if (dvs::parse_state(std::string(bytes), state, why)) {
    std::string text = dvs::state_text(state);
    dvs::LeagueState again;
    if (!dvs::parse_state(text, again, why) || dvs::state_text(again) != text) std::abort();
  }
  return 0;
}
