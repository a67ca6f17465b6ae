// The lines of a text file, as the drop file and the record files are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dvs {

// The lines of a text, ended by CR LF, LF or a bare CR; a last line without an end still
// counts, and the byte-order marks an editor put at the start are dropped (a file saved by
// two such editors may have more than one).
std::vector<std::string> split_lines(std::string_view text);

}  // namespace dvs
