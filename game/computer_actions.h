// King Computer's own moves: purchases, draft, reinforcement and retirement. Each either is
// carried out (writes its lines, changes his side, sets action_taken) or declines and
// changes nothing.
#pragma once

namespace dvs {

void computer_buy_food();
void computer_hire_guards();
void computer_draft();
void computer_reinforce_kastle();
void computer_hire_assassins();
void computer_buy_slingards();
void computer_buy_dravons();
void computer_retire_soldiers();

// The wagons line after a purchase, and tune 10 floor(haul_length + 1) times.
void haul_wagons(float haul_length);

}  // namespace dvs
