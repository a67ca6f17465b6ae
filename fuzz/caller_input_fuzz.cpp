// A caller's bytes, whatever they are, through the input primitives on the fake machine: the
// questions are answered or time out, and nothing but a key's own effect changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/control.h"
#include "host/input.h"
#include "host/platform/fake.h"
#include "host/visit_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dvs;
  auto owned = std::make_unique<FakePlatform>(true);
  FakePlatform* fake = owned.get();
  set_platform(std::move(owned));
  reset_visit();
  visit().run.local_mode = false;
  visit().run.colour_on = true;
  visit().run.end_time = fake->fake_clock().seconds() + 28800;
  fake->fake_line().script.at(fake->fake_clock().absolute,
                              std::string(reinterpret_cast<const char*>(data), size));
  fake->end_when_script_ends = false;  // once the bytes are read, questions time out
  try {
    for (int round = 0; round < 3; ++round) {
      std::string line = read_line();
      if (line.size() > max_input_line) std::abort();
      read_key();
      read_number();
      if (visit().in.type_ahead.size() > max_type_ahead) std::abort();
    }
  } catch (const ProgramEnd&) {
  }
  return 0;
}
