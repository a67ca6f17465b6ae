// King Computer's decision table: a score for each of his twelve actions from both sides as
// they stand, ranked best first.
#include "game/decision_table.h"

#include <cmath>
#include <utility>

#include "game/damage.h"
#include "game/state.h"
#include "host/random.h"

namespace dvs {

float computer_food_months() {
  return war().computer.food / (2 * war().computer.soldiers + war().computer.civilians + 0.01f);
}

DecisionTable build_decision_table() {
  // Single letters as the rules write them: c King Computer's side, p the player's.
  const float Sc = war().computer.soldiers, Cc = war().computer.civilians, Fc = war().computer.food,
              Gc = war().computer.gold, Kc = war().computer.kastle_points,
              Dc = war().computer.dravons, Lc = war().computer.slingards,
              Ac = war().computer.assassins, Uc = war().computer.guards;
  const float Sp = war().player.soldiers, Cp = war().player.civilians, Fp = war().player.food,
              Kp = war().player.kastle_points, Dp = war().player.dravons,
              Lp = war().player.slingards, Ap = war().player.assassins, Up = war().player.guards;
  const float R = computer_food_months();

  DecisionTable table;
  for (size_t k = 0; k < table.entries.size(); ++k)
    table.entries[k] = {rnd(), all_computer_actions[k]};
  float& s1 = table.entries[0].score;
  float& s2 = table.entries[1].score;
  float& s3 = table.entries[2].score;
  float& s4 = table.entries[3].score;
  float& s5 = table.entries[4].score;
  float& s6 = table.entries[5].score;
  float& s7 = table.entries[6].score;
  float& s8 = table.entries[7].score;
  float& s9 = table.entries[8].score;
  float& s10 = table.entries[9].score;
  float& s11 = table.entries[10].score;
  float& s12 = table.entries[11].score;

  // Buy food.
  s1 = s1 - R + 4;
  if (R < 2) s1 *= 1.5f;
  if (R < 1) s1 *= 2;
  if (R < 0.75f) s1 *= 3;
  if (R > 2) s1 = -std::fabs(s1);

  // Soldiers battle.
  const float Q = Sc / (Sp + 0.01f);
  s2 = s2 + Q;
  if (Q > 2.5f) s2 *= 2.5f;
  if (Q > 3.5f) s2 *= 5;
  if (2 * Sp > Sc) s2 = -s2;

  // Hire guards.
  s3 = s3 - Uc + 15;
  if (Uc < 5) s3 = rnd() + 99;
  if (Fc / 3 > 2 * Sc + Cc && Ap == 0) s3 = rnd();
  if (Ap < 1) s3 *= 0.5f;
  if (Ap > 0 && Uc < 15 && 1500 * Lc > Kp) s3 = rnd() + 40;
  if (Ap > 0 && Uc < 15 && Dc > Sp) s3 = rnd() + 40;

  // Draft civilians.
  s4 = s4 + Sp / (Sc + 0.01f);
  s4 = s4 + 2 * Dp / (Sc + 0.01f);
  s4 = s4 + Lp / (Sc + 0.01f) * 150;
  if (Sc + Cc > 3 * (Sp + Cp)) s4 *= 4;
  if (2 * Sp + Cp > Fp) s4 *= 3;

  // Reinforce the kastle.
  s5 = s5 + Lp / (Kc + 0.01f) * 1500;
  s5 = s5 + (2.5f * Dp + 0.01f) / (Kc + 0.01f);
  if (4 * Dp > Kc || 3000 * Lp > Kc) s5 *= 2;
  if (2 * Dp > Kc || 1500 * Lp > Kc) s5 *= 2;

  // Send an assassin.
  s6 = s6 - Up + 13;
  if (3 * Dp > Cc && Sc < Dp) s6 = s6 + 4 * Dp / (Sc + 0.01f);
  s6 = s6 + 4 * Dp / (Kc + 0.01f);
  if (1500 * Lp > Cc && 500 * Lp > Sc) s6 = s6 + Lp / (Sc + 0.01f) * 500;
  s6 = s6 + Lp / (Kc + 0.01f) * 3000;
  if (1.5f * (Cc + Sc) < Sp) s6 = s6 + Sp / (Sc + 0.01f) * 3;

  // Hire assassins.
  if (s6 > 2 && Ac < 1) s7 = s6 + rnd();

  // Buy slingards or dravons: only one of the two keeps its gold-based score.
  s8 = s8 + std::floor(Gc / 25000);
  s9 = s9 + Gc / 20000;
  if (std::floor(Gc / 25000) + Lc > (Gc / 100 + Dc) / 650) {
    s9 = rnd();
  } else {
    s8 = rnd();
  }

  // Retire soldiers.
  s10 = s10 + Sc / (Cc + 0.01f) * 3;
  if (Gc < Sc) s10 = s10 + (Gc + Cc) / Sc;
  if (2 * (Gc + Cc) < Sc) s10 *= 2;
  if (0.5f * Sc > Sp) s10 *= 2;
  if ((Gc + Cc) / 5 < Sc && 2 * Fp < Sp) s10 *= 2;

  // This turn's shots go for the player's men when his kastle points exceed five times his army.
  table.aim = aim_at_men(5 * Sp < Kp);

  // Fire the dravons.
  s11 = s11 + Dc / 400;
  if (0.5f * Sp < Dc) s11 *= 1.5f;
  if (Dc > Sp) s11 *= 1.25f;
  if (2 * Dc > Sp) s11 *= 1.25f;
  if (3 * Dc > Sp) s11 *= 1.25f;
  if (2 * Dc > Kp) s11 *= 1.5f;
  if (3 * Dc > Kp) s11 *= 1.25f;
  if (4 * Dc > Kp) s11 *= 1.25f;
  if (Cc < 3000 && 3 * Sc < Dp) s11 *= 1.25f;
  if (Cc < 3000 && 4 * Sc < 500 * Lp) s11 *= 1.25f;
  if (Gc < 15000 && 2 * Kc < Dp) s11 *= 1.25f;
  if (Gc < 15000 && 1000 * Lp > Kc) s11 *= 1.25f;

  // Fire the slingards.
  s12 = s12 + 1.5f * Lc;
  if (250 * Lc > Sp) s12 *= 1.5f;
  if (500 * Lc > Sp) s12 *= 1.25f;
  if (1000 * Lc > Sp) s12 *= 1.25f;
  if (1000 * Lc > Kp) s12 *= 1.5f;
  if (2000 * Lc > Kp) s12 *= 1.25f;
  if (3000 * Lc > Kp) s12 *= 1.25f;
  if (Cc < 3000 && 3 * Sc < Dp) s12 *= 1.25f;
  if (Cc < 3000 && 4 * Sc < 500 * Lp) s12 *= 1.25f;
  if (Gc < 5000 && 2 * Kc < Dp) s12 *= 1.25f;
  if (Gc < 5000 && 2 * Kc < 1000 * Lp) s12 *= 1.25f;

  // Only one of the two weapons keeps its computed score.
  if (500 * Lc < Dc) {
    s12 = rnd();
  } else {
    s11 = rnd();
  }
  return table;
}

void rank_decision_table(DecisionTable& table) {
  // An exchange sort that steps back after each swap; it swaps only on a strictly lower
  // score, so equal scores keep their order.
  auto& entries = table.entries;
  size_t i = 0;
  while (i < entries.size() - 1) {
    if (entries[i].score < entries[i + 1].score) {
      std::swap(entries[i], entries[i + 1]);
      i = i > 0 ? i - 1 : 1;
    } else {
      ++i;
    }
  }
}

}  // namespace dvs
