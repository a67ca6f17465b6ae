// The local speaker finds its device at the first sound: a door with no console, or one that
// has not sounded yet, has not loaded ALSA's library.
#include "host/platform/posix/speaker.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dvs {
namespace {

bool sound_library_loaded() {
  return dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

// Runs `check` in a child process, whose libraries are this one's as they stand, and returns its
// exit status: what the child loads is not seen by later tests.
int in_child(bool (*check)()) {
  pid_t pid = fork();
  if (pid == 0) _exit(check() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(LocalSpeaker, LoadsTheSoundLibraryOnlyAtAConsolesFirstSound) {
  ASSERT_FALSE(sound_library_loaded()) << "the test program itself loads libasound";
  // No console: silent from the start, whatever is played.
  EXPECT_EQ(in_child([] {
              auto speaker = make_local_speaker(-1);
              speaker->play("T255 L64 P64");
              speaker->beep();
              return !sound_library_loaded();
            }),
            0);
  // A console (a pseudo-terminal, no beeper there): nothing looked for until the first sound;
  // then the sound card is looked for through ALSA, where its library is installed (and the
  // program was built with its headers). The tune is a rest, in case a sound card is there.
  EXPECT_EQ(in_child([] {
              int master = -1, slave = -1;
              if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
              auto speaker = make_local_speaker(slave);
              if (sound_library_loaded()) return false;
              speaker->play("T255 L64 P64");
#ifdef DVS_HAVE_ALSA
              bool loaded = sound_library_loaded();
              return loaded || dlopen("libasound.so.2", RTLD_LAZY) == nullptr;
#else
              return !sound_library_loaded();  // built without ALSA: never
#endif
            }),
            0);
}

TEST(Speaker, BeeperCountsOfThePcTimer) {
  struct Case {
    double hz;
    int count;
  } cases[] = {
      {0, 0},            // a rest switches the tone off
      {440, 2712},       // 1193180 / 440 = 2711.77
      {800, 1491},       // 1193180 / 800 = 1491.475
      {32.7032, 36485},  // O1's C: 1193180 / 32.7032 = 36485.1
      {16.3516, 65535},  // O0's C would need 72970: the counter's largest count instead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(beeper_count(c.hz), c.count);
  }
}

}  // namespace
}  // namespace dvs
