// The lines of a text file, as the drop file and the record files are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dvs {

// The lines of a text, without their CR LF (or bare LF) ends; a last line without an end
// still counts.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace dvs
