#include "game/simulation.h"

#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "game/endings.h"
#include "game/king_computer.h"
#include "game/new_game.h"
#include "game/state.h"
#include "game/turn_cycle.h"
#include "host/platform/fake.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// Thrown from the player's answer to stop a game that has run past the month limit.
struct MonthLimitReached {};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// How a scripted player plays one game: the weights of the command keys and of the trading
// post's goods, and how often a shot goes at the kastle. A mix of styles reaches more of the
// game than one.
struct Style {
  // A D F K P R S T C Z ? Enter. Never $: the scoreboard would read the record files.
  int commands[12];
  int goods[7];  // B G K A F R L
  double at_kastle;
  double most;    // chance of buying as much as he can afford
  bool watchful;  // mostly sees to his guards, food and army first
};
constexpr char command_keys[] = "ADFKPRSTCZ?\r";
constexpr char goods_keys[] = "BGKAFRL";
constexpr Style styles[] = {
    // Anything goes.
    {{6, 12, 15, 10, 8, 2, 4, 30, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, 0.5, 0.15, false},
    // Buys dravons and bombards the kastle.
    {{2, 8, 30, 15, 6, 1, 2, 30, 1, 1, 1, 1}, {6, 1, 3, 1, 2, 1, 1}, 0.85, 0.15, false},
    // Keeps his army fed, guarded and walled, and waits.
    {{3, 10, 8, 6, 25, 1, 2, 30, 1, 1, 1, 1}, {2, 3, 1, 1, 4, 3, 1}, 0.5, 0.15, true},
    // Spends every piece of gold on dravons and fires them all at the kastle.
    {{1, 10, 40, 2, 2, 0, 1, 40, 0, 0, 0, 0}, {10, 1, 0, 0, 2, 0, 1}, 0.95, 0.9, false},
    // Sees to his defences, then bombards the kastle with dravons.
    {{1, 4, 30, 6, 4, 0, 1, 30, 0, 0, 0, 0}, {8, 2, 1, 0, 2, 1, 1}, 0.95, 0.5, true},
};

class ScriptedPlayer {
 public:
  ScriptedPlayer(FakePlatform& fake, const SimulationOptions& options, SimulationTally& tally)
      : fake_(fake), options_(options), tally_(tally), gen_(options.seed) {}

  bool playing = false;

  void vary_start() {
    for (Side* side : {&war().player, &war().computer}) {
      for (float Side::*field :
           {&Side::kastle_points, &Side::soldiers, &Side::civilians, &Side::dravons,
            &Side::slingards, &Side::assassins, &Side::guards, &Side::gold, &Side::food}) {
        double factor = std::exp(std::uniform_real_distribution<double>(-2.3, 2.3)(gen_));
        side->*field = std::floor(static_cast<float>(side->*field * factor));
      }
    }
  }

  void new_style() { style_ = &styles[uniform(0, std::size(styles) - 1)]; }

  std::optional<std::string> answer() {
    ++tally_.answers;
    // Nothing is kept: tunes asked for after a sound switch are dropped at once.
    fake_.fake_speaker().tunes.clear();
    // The caller's time never runs out.
    visit().run.end_time = fake_.fake_clock().seconds() + 7200;
    count_moves();
    check_sides();
    if (playing && war().game.month > options_.month_limit) throw MonthLimitReached{};
    const Screen& screen = fake_.screen;
    const std::string row = screen.row_text(screen.row());
    // Thousands of questions within one month: the player goes round in circles.
    if (war().game.month != month_seen_) {
      month_seen_ = war().game.month;
      answers_this_month_ = 0;
    } else if (++answers_this_month_ > 10000) {
      throw std::runtime_error("the scripted player is stuck in month " +
                               std::to_string(war().game.month) + " at: " + row);
    }
    if (contains(row, "for Help -=> ")) return command();
    if (contains(row, "[ Press any Key ]")) return " ";
    if (contains(row, "[M/K] -=> ")) {
      return chance(0.05) ? "\r" : (chance(style_->at_kastle) ? "K" : "M");
    }
    if (contains(row, "Total Gold:")) {
      if (want_goods_) return std::string(1, std::exchange(want_goods_, 0));
      return std::string(1, goods_keys[weighted(style_->goods)]);
    }
    if (!want_amount_.empty() &&
        (contains(row, "how many? (M = MAX)") || contains(row, "Buy how many sacks?") ||
         contains(row, "Draft how many civilians"))) {
      return std::exchange(want_amount_, std::string());
    }
    if (contains(row, "how many? (M = MAX)")) return purchase(row);
    if (contains(row, "Buy how many sacks?")) return quantity(war().player.gold * 5, true);
    if (contains(row, "Draft how many civilians")) return quantity(war().player.civilians, false);
    // Now and then a few soldiers go home, not the army.
    if (contains(row, "Send how many soldiers home?"))
      return quantity(war().player.soldiers / 10, false);
    if (contains(row, "Are you SURE?")) return "Y";
    ++tally_.unknown_questions;
    return "\r";
  }

  // Told of each action King Computer carries out, straight after it.
  void computer_moved(ComputerAction action) {
    ++tally_.computer_actions[action];
    ++moves_since_question_;
    check_sides();
  }

  // His moves since the player was last asked something: every turn of his ends with the key
  // wait of his monthly update, or with the end of the game.
  void count_moves() {
    if (moves_since_question_ > 1) ++tally_.computer_turns_with_two_actions;
    moves_since_question_ = 0;
  }

  void check_sides() {
    ++tally_.side_checks;
    static constexpr float Side::*fields[] = {
        &Side::score,     &Side::kastle_points, &Side::soldiers, &Side::civilians, &Side::dravons,
        &Side::slingards, &Side::assassins,     &Side::guards,   &Side::gold,      &Side::food};
    static constexpr const char* names[] = {"score",   "kastle_points", "soldiers",  "civilians",
                                            "dravons", "slingards",     "assassins", "guards",
                                            "gold",    "food"};
    bool bad = false;
    std::string seen;
    for (const Side* side : {&war().player, &war().computer}) {
      for (size_t k = 0; k < std::size(fields); ++k) {
        float v = side->*fields[k];
        if (v >= 0 && !std::isinf(v)) continue;
        bad = true;
        seen += std::string(side == &war().player ? "player." : "computer.") + names[k] + " = " +
                std::to_string(v) + " in month " + std::to_string(war().game.month) + "; ";
      }
    }
    if (!bad) return;
    if (tally_.bad_side_checks++ == 0) tally_.first_bad_side = seen;
  }

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen_) < p; }
  long uniform(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(gen_); }

 private:
  std::string command() {
    want_goods_ = 0;
    want_amount_.clear();
    if (chance(options_.quit_chance)) return "Q";
    if (style_->watchful && chance(0.8)) {
      const float need = 2 * war().player.soldiers + war().player.civilians;
      if (war().player.guards < 20 && war().player.gold >= 1000) return shop('G', "M\r");
      if (war().player.food < 3 * need && war().player.gold >= 1) {
        return shop(
            'F',
            std::to_string(static_cast<long>(std::min(4 * need, war().player.gold * 5))) + "\r");
      }
      if (war().player.soldiers < 0.8f * war().computer.soldiers && war().player.civilians >= 2) {
        want_amount_ =
            std::to_string(static_cast<long>(std::min(
                war().player.civilians / 2, war().computer.soldiers - war().player.soldiers))) +
            "\r";
        return "D";
      }
    }
    return std::string(1, command_keys[weighted(style_->commands)]);
  }

  // To the trading post for these goods and this amount.
  std::string shop(char goods, std::string amount) {
    want_goods_ = goods;
    want_amount_ = std::move(amount);
    return "T";
  }

  template <size_t N>
  size_t weighted(const int (&weights)[N]) {
    int total = 0;
    for (int w : weights) total += w;
    long pick = uniform(0, total - 1);
    for (size_t k = 0; k < N; ++k) {
      if (pick < weights[k]) return k;
      pick -= weights[k];
    }
    return 0;
  }

  // "You can afford N things. Buy how many? (M = MAX) -=> "
  std::string purchase(const std::string& row) {
    size_t at = row.find("afford");
    double affordable = at == std::string::npos ? 0 : std::atof(row.c_str() + at + 6);
    return quantity(static_cast<float>(affordable), true);
  }

  // Mostly a number from 1 to the most allowed, now and then the most, nothing or (rarely)
  // one too many.
  std::string quantity(float most, bool max_allowed) {
    if (max_allowed && chance(style_->most)) return "M\r";
    if (chance(0.08)) return "\r";
    long top = most >= 1 ? static_cast<long>(std::min(most, 1e9f)) : 0;
    if (chance(0.02)) return std::to_string(top + 1) + "\r";
    if (top < 1) return "0\r";
    // Small amounts more often than large ones (evenly spread on a log scale).
    double amount = std::exp(std::uniform_real_distribution<double>(0, std::log(top + 1.0))(gen_));
    return std::to_string(std::min(top, static_cast<long>(amount))) + "\r";
  }

  FakePlatform& fake_;
  const SimulationOptions& options_;
  SimulationTally& tally_;
  std::mt19937_64 gen_;
  const Style* style_ = &styles[0];
  int moves_since_question_ = 0;
  float month_seen_ = -1;
  long answers_this_month_ = 0;
  char want_goods_ = 0;      // what a watchful player went to the trading post for
  std::string want_amount_;  // and how much of it, or how many to draft
};

void classify_ending(SimulationTally& tally) {
  if (war().game.player_quit) {
    ++tally.by_quit;
    ++tally.computer_won;
    return;
  }
  const Side& loser = war().game.player_won ? war().computer : war().player;
  ++(war().game.player_won ? tally.player_won : tally.computer_won);
  if (loser.kastle_points < 1) {
    ++tally.by_kastle;
  } else if (loser.soldiers < 1) {
    ++tally.by_army;
  } else {
    ++tally.by_assassination;
  }
}

}  // namespace

SimulationTally simulate_games(FakePlatform& fake, const SimulationOptions& options) {
  SimulationTally tally;
  ScriptedPlayer person(fake, options, tally);

  // Each new game reseeds King Computer's generator from the virtual time of day, which the
  // seed sets going.
  fake.fake_clock().absolute = static_cast<double>(options.seed % 8640000) / 100.0 + 0.005;
  visit().run.end_time = fake.fake_clock().seconds() + 7200;
  fake.responder = [&person] { return person.answer(); };
  fake.end_when_script_ends = false;
  war().computer_action_observer = [&person](ComputerAction action) {
    person.computer_moved(action);
  };
  // Whatever way the run ends, nothing is left pointing at this run's player and tally.
  struct Unhook {
    FakePlatform& fake;
    ~Unhook() {
      war().computer_action_observer = nullptr;
      fake.responder = nullptr;
    }
  } unhook{fake};

  visit().profile.ruler_title = "King ";
  visit().profile.form_of_address = " sire";
  visit().profile.ruler_name = "King Simulant";
  war().game.player_turn = person.chance(0.5);

  for (long g = 0; g < options.games; ++g) {
    new_game();
    if (options.varied_starts) person.vary_start();
    person.new_style();
    person.playing = true;
    bool stopped = false;
    try {
      play_until_game_ends();
    } catch (const MonthLimitReached&) {
      stopped = true;
    }
    person.playing = false;
    person.count_moves();
    person.check_sides();
    ++tally.games;
    if (stopped) {
      ++tally.by_month_limit;
      war().game.player_turn = person.chance(0.5);
      continue;
    }
    classify_ending(tally);
    endings();
    tally.months += war().game.month;
    // As after "Y" to another game: the winner opens it.
    war().game.player_turn = war().game.player_won;
  }

  return tally;
}

}  // namespace dvs
