// dvs: Dravons and Slingards, a door game for bulletin-board systems.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "game/visit.h"
#include "host/control.h"
#include "host/music.h"
#include "host/options.h"
#include "host/platform/local_clock.h"
#include "host/sound.h"
#include "host/startup.h"
#include "host/wav.h"
#include "league/commands.h"
#include "server/door_server.h"
#include "sysop/bulletin.h"
#include "sysop/check.h"
#include "sysop/watch_client.h"

namespace {

// `dvs --tune N --wav FILE` writes one of the game's tunes as a WAV file, so it can be heard
// on a machine without a speaker. Returns the exit status when the options ask for that.
std::optional<int> tune_to_wav(int argc, char** argv) {
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--tune" || arg == "--wav") asked = true;
  }
  if (!asked) return std::nullopt;

  const char* tune_arg = nullptr;
  const char* wav_arg = nullptr;
  bool understood = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--tune" || arg == "--wav") && i + 1 < argc) {
      (arg == "--tune" ? tune_arg : wav_arg) = argv[++i];
    } else {
      understood = false;
    }
  }
  if (!understood || !tune_arg || !wav_arg) {
    std::fprintf(stderr, "usage: dvs --tune N --wav FILE   (N from 1 to 10)\n");
    return dvs::exit_status::usage;
  }

  std::string_view digits = tune_arg;
  int n = 0;
  bool valid = !digits.empty() && digits.size() <= 2;
  for (char c : digits) {
    if (c < '0' || c > '9') valid = false;
    n = n * 10 + (c - '0');
  }
  if (!valid || dvs::tune_text(n).empty()) {
    std::fprintf(stderr, "dvs: there is no tune %s; the tunes are numbered 1 to 10\n", tune_arg);
    return dvs::exit_status::usage;
  }

  std::vector<int16_t> samples = dvs::render_square_wave(dvs::parse_music(dvs::tune_text(n)));
  std::string error;
  if (!dvs::write_wav(wav_arg, samples, dvs::default_sample_rate, error)) {
    std::fprintf(stderr, "dvs: cannot write the WAV file %s\n", error.c_str());
    return dvs::exit_status::stopped;
  }
  return dvs::exit_status::ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = tune_to_wav(argc, argv)) return *status;
  // The sysop's commands look at the door's set-up and records without a visit.
  dvs::ParsedOptions parsed = dvs::parse_options(argc, argv);
  // Every command dates what it writes; one whose calendar cannot be read would date it wrong.
  if (!parsed.ok || (!parsed.options.help && !parsed.options.version)) {
    if (std::string problem = dvs::calendar_problem(); !problem.empty()) {
      std::fprintf(stderr, "dvs: %s\n", problem.c_str());
      return dvs::exit_status::stopped;
    }
  }
  // The door server: a caller another board sends over RLogin, or the check of its set-up.
  if (parsed.ok && parsed.options.rlogin && parsed.options.check)
    return dvs::rlogin_check_main(parsed.options);
  if (parsed.ok && parsed.options.rlogin) {
    dvs::install_game_hooks();
    return dvs::rlogin_main(parsed.options);
  }
  if (parsed.ok && parsed.options.check) return dvs::check_main(parsed.options);
  if (parsed.ok && !parsed.options.bulletin.empty()) return dvs::bulletin_main(parsed.options);
  if (parsed.ok && parsed.options.watch) return dvs::watch_main(parsed.options.watch_id);
  // The league across boards runs for the sysop, cron or the mailer, never for a caller.
  if (parsed.ok && parsed.options.league) return dvs::league_main(parsed.options.league_options);
  dvs::install_game_hooks();
  return dvs::door_main(argc, argv);
}
