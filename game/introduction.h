// The introduction: new game, welcome, rules and the profile questions.
#pragma once

namespace dvs {

void introduction();

}  // namespace dvs
