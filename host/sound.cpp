/*
 * Looks a tune up by number in a fixed table and sends its text down two independent paths: as it
 * stands to the local speaker, or framed by an escape prefix and a closing byte for the remote
 * caller.
 */
#include "host/sound.h"

#include <string>

#include "host/output.h"
#include "host/platform/platform.h"
#include "host/visit_state.h"

namespace dvs {

std::string_view tune_text(int n) {
  static constexpr std::string_view tunes[] = {
      "MFT64L64O5CDP32CDP32CDP16",
      "MFT76L64O2CDEFGABAGFEDCP4",
      "MFO1L64T128BAAGGFFEEDDCP4",
      "MFO1T128L64CEB",
      "MFT32L2O1L8dL4C",
      "MFO1T32L8EL64DL8EL64DL8EL64DL8EP8",
      "MFT96O4L32P32CP64CP64CP64L16EP64L32CP64L12E",
      "MFO2T96L2P32CL3CL8CP32L3CP6E-L8DL3DL8CL3CO1L8BO2L1C",
      "MFT32O3L16CL8FL16CL8FL64CP64CP64CP64L8F",
      "MFT80O5L64FP64CFP64F",
  };
  if (n < 1 || n > 10) return {};
  return tunes[n - 1];
}

void play_tune(int n) {
  if (n < 1 || n > 10) return;
  std::string_view text = tune_text(n);
  if (visit().sound.local_sound) platform().speaker().play(text);
  // Local mode has no remote side, so the switch alone is not enough.
  if (visit().sound.ansi_sound && !visit().run.local_mode) {
    std::string music = "\x1b[";
    music += text;
    music += '\x0e';
    send_remote(music);
  }
}

}  // namespace dvs
