// The headless simulator: plays whole games between King Computer and a scripted player who
// picks legal commands and quantities at random, on the in-memory machine (a virtual clock,
// so no pause waits; no view and no caller line, so the output is kept nowhere), and prints
// the speed and how the games went.
//
//   simulate [games] [seed] [month_limit] [varied]
//
// "varied" starts every game from a widely varied position (each quantity of both sides
// scaled by its own random factor between a tenth and ten times).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "game/simulation.h"
#include "game/state.h"
#include "host/control.h"
#include "host/platform/fake.h"
#include "host/visit_state.h"

int main(int argc, char** argv) {
  using namespace dvs;
  SimulationOptions options;
  options.games = argc > 1 ? std::atol(argv[1]) : 20000;
  options.seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  if (argc > 3) options.month_limit = static_cast<float>(std::atof(argv[3]));
  options.varied_starts = argc > 4 && std::string(argv[4]) == "varied";
  if (options.games < 1) {
    std::fprintf(stderr, "usage: simulate [games] [seed] [month_limit] [varied]\n");
    return 2;
  }

  auto owned = std::make_unique<FakePlatform>(false);
  FakePlatform& fake = *owned;
  set_platform(std::move(owned));
  reset_visit();
  reset_war();
  visit().run.local_mode = true;
  visit().run.colour_on = true;

  SimulationTally t;
  auto start = std::chrono::steady_clock::now();
  try {
    t = simulate_games(fake, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simulation stopped: %s\n", e.what());
    return 1;
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "simulation stopped: the program ended with status %d\n", e.status);
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  auto share = [&](long n) {
    return 100.0 * static_cast<double>(n) / static_cast<double>(t.games);
  };
  long ended = t.games - t.by_month_limit;
  std::printf("games              %ld in %.3f s: %.0f games/s\n", t.games, seconds,
              static_cast<double>(t.games) / seconds);
  std::printf("won by the player  %ld (%.1f%%)\n", t.player_won, share(t.player_won));
  std::printf("won by King Comp.  %ld (%.1f%%)\n", t.computer_won, share(t.computer_won));
  std::printf("ended by kastle    %ld (%.1f%%)\n", t.by_kastle, share(t.by_kastle));
  std::printf("ended by army      %ld (%.1f%%)\n", t.by_army, share(t.by_army));
  std::printf("ended by assassin  %ld (%.1f%%)\n", t.by_assassination, share(t.by_assassination));
  std::printf("ended by quit      %ld (%.1f%%)\n", t.by_quit, share(t.by_quit));
  std::printf("month limit %-6.0f %ld (%.1f%%)\n", options.month_limit, t.by_month_limit,
              share(t.by_month_limit));
  std::printf("mean length        %.1f months (games that ended)\n",
              ended > 0 ? t.months / static_cast<double>(ended) : 0.0);
  std::printf("King Computer's moves:");
  for (ComputerAction a : all_computer_actions)
    std::printf(" %d:%ld", action_number(a), t.computer_actions[a]);
  std::printf("\n");
  std::printf("answers %ld, unknown questions %ld, side checks %ld, bad %ld, double moves %ld\n",
              t.answers, t.unknown_questions, t.side_checks, t.bad_side_checks,
              t.computer_turns_with_two_actions);
  if (t.bad_side_checks > 0) std::printf("first bad side: %s\n", t.first_bad_side.c_str());
  return 0;
}
