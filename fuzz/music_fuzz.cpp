// The music parser on any tune text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view tune(reinterpret_cast<const char*>(data), size);
  std::vector<dvs::Note> notes = dvs::parse_music(tune);
  for (const dvs::Note& n : notes)
    if (!std::isfinite(n.frequency) || !std::isfinite(n.duration) || n.duration < 0 ||
        n.sounding < 0 || n.sounding > n.duration + 1e-9)
      std::abort();
  // Rendering is bounded by the tune's length; a short tune is rendered whole.
  if (dvs::total_duration(notes) < 2) dvs::render_square_wave(notes, 8000);
  return 0;
}
