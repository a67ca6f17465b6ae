// A fresh fake machine, a fresh visit and a fresh war for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/visit.h"
#include "host/platform/fake.h"
#include "host/random.h"
#include "host/scripted_random.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs::testing {

class DoorTest : public ::testing::Test {
 protected:
  // Local console by default; remote() puts a caller on a fake line.
  void SetUp() override { install(false); }
  void TearDown() override {
    set_random_source(nullptr);
    seed_random(1);
  }

  void install(bool with_line) {
    auto p = std::make_unique<FakePlatform>(with_line);
    fake = p.get();
    set_platform(std::move(p));
    reset_visit();
    reset_war();
    install_game_hooks();
    visit().run.local_mode = !with_line;
    visit().run.colour_on = true;
    visit().run.end_time = fake->fake_clock().seconds() + 28800;
    set_random_source(nullptr);
  }
  void remote() { install(true); }

  // Hands the game these draws in order; the view tells how many were taken.
  ScriptedRandom* script_draws(std::vector<float> draws) {
    auto source = std::make_unique<ScriptedRandom>(std::move(draws));
    ScriptedRandom* view = source.get();
    set_random_source(std::move(source));
    return view;
  }

  FakeKeyboard& keyboard() { return fake->fake_keyboard(); }
  FakeLine& line() { return fake->fake_line(); }
  FakeClock& clock() { return fake->fake_clock(); }
  Screen& screen() { return fake->screen; }
  std::vector<std::string>& tunes() { return fake->fake_speaker().tunes; }
  std::string sent() const { return fake->fake_line().sent; }
  // The caller's bytes with every ANSI colour sequence taken out.
  std::string sent_text() const;
  // The lines sent to the caller, colour sequences taken out.
  std::vector<std::string> sent_lines() const;
  // The numbers (1-10) of the tunes the local speaker played, in order.
  std::vector<int> tune_numbers() const;
  // The local screen's rows 1-24 as text, trailing blanks removed, empty rows dropped.
  std::vector<std::string> screen_lines() const;
  // Whether some row of the screen contains the text.
  bool screen_shows(const std::string& text) const;

  FakePlatform* fake = nullptr;
};

}  // namespace dvs::testing
