// The local speaker on Windows: a tune rendered as the PC speaker's square wave and played on
// the sound card, from memory, to its end.
#include "host/music.h"
#include "host/platform/windows/console.h"
#include "host/wav.h"

// After windows.h (console.h has it), which it needs.
#include <mmsystem.h>

namespace dvs {

namespace {

class SoundCard : public Speaker {
 public:
  void play(std::string_view tune) override { play_notes(parse_music(tune)); }
  // The classic short beep of a PC: 800 Hz for a quarter of a second.
  void beep() override { play_notes({Note{800, 0.25, 0.25}}); }

 private:
  static void play_notes(const std::vector<Note>& notes) {
    if (notes.empty()) return;
    const std::string wav = wav_bytes(render_square_wave(notes), default_sample_rate);
    // A machine with no sound device plays nothing: the call fails, and the door goes on.
    PlaySoundA(wav.data(), nullptr, SND_MEMORY | SND_SYNC | SND_NODEFAULT);
  }
};

class Silence : public Speaker {
 public:
  void play(std::string_view) override {}
  void beep() override {}
};

}  // namespace

std::unique_ptr<Speaker> make_windows_speaker(bool for_console) {
  if (!for_console) return std::make_unique<Silence>();
  return std::make_unique<SoundCard>();
}

}  // namespace dvs
