#include "host/input.h"

namespace dvs {

// F4, F5 and F10 belong to the sysop and never reach a read. Their actions (local sound,
// ending the visit, chat) are not built yet: until then the keys are taken and dropped.
bool take_hotkey(Key key) {
  return key.code == keys::f4 || key.code == keys::f5 || key.code == keys::f10;
}

}  // namespace dvs
