// Writing to a terminal's descriptor.
#pragma once

#include <string_view>

namespace dvs {

// Writes everything to a terminal's descriptor, through interruptions, short writes and a full
// buffer; false when the terminal is gone.
bool write_all(int fd, std::string_view bytes);

}  // namespace dvs
