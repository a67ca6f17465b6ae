#include "host/platform/console.h"

#include "host/platform/fake.h"

namespace dvs {

// Placeholder until the terminal console lands.
std::unique_ptr<Platform> make_console_platform() { return std::make_unique<FakePlatform>(); }

}  // namespace dvs
