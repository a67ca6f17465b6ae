// Real local speakers: the Linux console beeper on a virtual console, a sound card through
// ALSA, or silence. Each plays a tune in the foreground: play() returns when it has been heard.
#include "host/platform/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <vector>

#ifdef DVS_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "host/music.h"

namespace dvs {

namespace {

// The classic short beep of a PC: 800 Hz for a quarter of a second.
const std::vector<Note> beep_notes = {Note{800, 0.25, 0.25}};

class SilentSpeaker : public Speaker {
 public:
  void play(std::string_view) override {}
  void beep() override {}
};

// Sleeps until a moment of the monotonic clock, through interruptions by signals.
void sleep_until(const timespec& when) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
  }
}

timespec after(const timespec& start, double seconds) {
  timespec t = start;
  double whole = std::floor(seconds);
  t.tv_sec += static_cast<time_t>(whole);
  t.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// The PC speaker of a Linux virtual console, driven through the console's tone ioctl.
class ConsoleBeeper : public Speaker {
 public:
  explicit ConsoleBeeper(int fd) : fd_(fd) {}
  ~ConsoleBeeper() override { ioctl(fd_, KIOCSOUND, 0); }

  void play(std::string_view tune) override { play_notes(parse_music(tune)); }
  void beep() override { play_notes(beep_notes); }

 private:
  void play_notes(const std::vector<Note>& notes) {
    // Each note starts at its time from the start of the tune, so the sleeps add no drift.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    double at = 0;
    for (const Note& note : notes) {
      if (note.frequency > 0 && note.sounding > 0) {
        ioctl(fd_, KIOCSOUND, beeper_count(note.frequency));
        sleep_until(after(start, at + note.sounding));
        ioctl(fd_, KIOCSOUND, 0);
      }
      at += note.duration;
      sleep_until(after(start, at));
    }
  }

  int fd_;
};

bool is_virtual_console(int fd) {
  char type = 0;
  return fd >= 0 && ioctl(fd, KDGKBTYPE, &type) == 0;
}

// Switching the tone off succeeds only where this process may use the beeper.
bool beeper_allowed(int fd) {
  return ioctl(fd, KIOCSOUND, 0) == 0;
}

#ifdef DVS_HAVE_ALSA

// ALSA reports its failures on stderr, which may be the caller's line; the door keeps quiet.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

bool sound_card_present() {
  snd_lib_error_set_handler(quiet_alsa);
  int card = -1;
  return snd_card_next(&card) == 0 && card >= 0;
}

// The machine's sound card: each tune is rendered as a square wave, written with blocking
// writes and drained, so play() returns when the tune has been played.
class AlsaSpeaker : public Speaker {
 public:
  void play(std::string_view tune) override { play_samples(render_square_wave(parse_music(tune))); }
  void beep() override { play_samples(render_square_wave(beep_notes)); }

 private:
  static void play_samples(const std::vector<int16_t>& samples) {
    if (samples.empty()) return;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           default_sample_rate, 1, 100000) < 0) {
      snd_pcm_close(pcm);
      return;
    }
    const int16_t* data = samples.data();
    snd_pcm_uframes_t left = samples.size();
    while (left > 0) {
      snd_pcm_sframes_t done = snd_pcm_writei(pcm, data, left);
      if (done < 0) done = snd_pcm_recover(pcm, static_cast<int>(done), 1);
      if (done < 0) break;
      data += done;
      left -= static_cast<snd_pcm_uframes_t>(done);
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
  }
};

#endif

}  // namespace

int beeper_count(double hz) {
  if (hz <= 0) return 0;
  long count = std::lround(1193180.0 / hz);
  if (count > 65535) return 65535;
  if (count < 1) return 1;
  return static_cast<int>(count);
}

std::unique_ptr<Speaker> make_local_speaker(int tty_fd) {
  if (is_virtual_console(tty_fd) && beeper_allowed(tty_fd))
    return std::make_unique<ConsoleBeeper>(tty_fd);
#ifdef DVS_HAVE_ALSA
  if (sound_card_present()) return std::make_unique<AlsaSpeaker>();
#endif
  return std::make_unique<SilentSpeaker>();
}

}  // namespace dvs
