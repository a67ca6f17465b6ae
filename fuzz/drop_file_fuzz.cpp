// The drop-file readers on any text a board (or anyone who can write its folder) leaves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dvs::parse_dorinfo(text, "DORINFO1.DEF");
  dvs::parse_door32(text, "DOOR32.SYS");
  dvs::parse_door_sys(text, "DOOR.SYS");
  dvs::parse_chain_txt(text, "CHAIN.TXT");
  dvs::port_number(text);
  dvs::line_settings(text);
  dvs::clean_name(text);
  return 0;
}
