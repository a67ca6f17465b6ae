// Real local speakers: the Linux console beeper on a virtual console, a sound card through
// ALSA, or silence. Each plays a tune in the foreground: play() returns when it has been heard.
// Which one is found at the first sound, and ALSA's library is loaded only then: a door that
// never sounds on the local console (a caller's, as a rule) looks for no device and loads
// nothing.
#include "host/platform/posix/speaker.h"

#include <dlfcn.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <type_traits>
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

// ALSA's functions the speaker uses, from libasound.so.2 loaded at the first sound (the
// headers give their types; the program is not linked with the library).
struct Alsa {
  decltype(&snd_lib_error_set_handler) set_error_handler;
  decltype(&snd_card_next) card_next;
  decltype(&snd_pcm_open) pcm_open;
  decltype(&snd_pcm_set_params) pcm_set_params;
  decltype(&snd_pcm_writei) pcm_writei;
  decltype(&snd_pcm_recover) pcm_recover;
  decltype(&snd_pcm_drain) pcm_drain;
  decltype(&snd_pcm_close) pcm_close;
};

// The library's functions, or nullptr where it is not installed (or lacks one of them).
const Alsa* open_alsa() {
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static Alsa alsa;
  bool found = true;
  auto find = [&](auto& function, const char* name) {
    void* symbol = dlsym(library, name);
    found = found && symbol;
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  find(alsa.set_error_handler, "snd_lib_error_set_handler");
  find(alsa.card_next, "snd_card_next");
  find(alsa.pcm_open, "snd_pcm_open");
  find(alsa.pcm_set_params, "snd_pcm_set_params");
  find(alsa.pcm_writei, "snd_pcm_writei");
  find(alsa.pcm_recover, "snd_pcm_recover");
  find(alsa.pcm_drain, "snd_pcm_drain");
  find(alsa.pcm_close, "snd_pcm_close");
  if (!found) {
    dlclose(library);
    return nullptr;
  }
  return &alsa;
}

// open_alsa() once, the library kept for the rest of the run.
const Alsa* load_alsa() {
  static const Alsa* alsa = open_alsa();
  return alsa;
}

// ALSA reports its failures on stderr, which may be the caller's line; the door keeps quiet.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

bool sound_card_present(const Alsa& alsa) {
  alsa.set_error_handler(quiet_alsa);
  int card = -1;
  return alsa.card_next(&card) == 0 && card >= 0;
}

// The machine's sound card: each tune is rendered as a square wave, written with blocking
// writes and drained, so play() returns when the tune has been played.
class AlsaSpeaker : public Speaker {
 public:
  explicit AlsaSpeaker(const Alsa& alsa) : alsa_(alsa) {}
  void play(std::string_view tune) override { play_samples(render_square_wave(parse_music(tune))); }
  void beep() override { play_samples(render_square_wave(beep_notes)); }

 private:
  void play_samples(const std::vector<int16_t>& samples) {
    if (samples.empty()) return;
    snd_pcm_t* pcm = nullptr;
    if (alsa_.pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
    if (alsa_.pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             default_sample_rate, 1, 100000) < 0) {
      alsa_.pcm_close(pcm);
      return;
    }
    const int16_t* data = samples.data();
    snd_pcm_uframes_t left = samples.size();
    while (left > 0) {
      snd_pcm_sframes_t done = alsa_.pcm_writei(pcm, data, left);
      if (done < 0) done = alsa_.pcm_recover(pcm, static_cast<int>(done), 1);
      if (done < 0) break;
      data += done;
      left -= static_cast<snd_pcm_uframes_t>(done);
    }
    alsa_.pcm_drain(pcm);
    alsa_.pcm_close(pcm);
  }

  const Alsa& alsa_;
};

#endif

// The best device there is for the console on `tty_fd`.
std::unique_ptr<Speaker> sounding_device(int tty_fd) {
  if (is_virtual_console(tty_fd) && beeper_allowed(tty_fd))
    return std::make_unique<ConsoleBeeper>(tty_fd);
#ifdef DVS_HAVE_ALSA
  if (const Alsa* alsa = load_alsa(); alsa && sound_card_present(*alsa))
    return std::make_unique<AlsaSpeaker>(*alsa);
#endif
  return std::make_unique<SilentSpeaker>();
}

// The console's speaker, whose device is looked for at the first sound.
class FirstSoundSpeaker : public Speaker {
 public:
  explicit FirstSoundSpeaker(int tty_fd) : tty_fd_(tty_fd) {}
  void play(std::string_view tune) override { device().play(tune); }
  void beep() override { device().beep(); }

 private:
  Speaker& device() {
    if (!device_) device_ = sounding_device(tty_fd_);
    return *device_;
  }

  int tty_fd_;
  std::unique_ptr<Speaker> device_;
};

}  // namespace

int beeper_count(double hz) {
  if (hz <= 0) return 0;
  long count = std::lround(1193180.0 / hz);
  if (count > 65535) return 65535;
  if (count < 1) return 1;
  return static_cast<int>(count);
}

std::unique_ptr<Speaker> make_local_speaker(int tty_fd) {
  // With no console there is nobody at the machine to hear it.
  if (tty_fd < 0) return std::make_unique<SilentSpeaker>();
  return std::make_unique<FirstSoundSpeaker>(tty_fd);
}

}  // namespace dvs
