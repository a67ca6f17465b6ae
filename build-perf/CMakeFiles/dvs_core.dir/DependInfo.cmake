
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/game/artillery.cpp" "CMakeFiles/dvs_core.dir/game/artillery.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/artillery.cpp.o.d"
  "/work/main/game/assassination.cpp" "CMakeFiles/dvs_core.dir/game/assassination.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/assassination.cpp.o.d"
  "/work/main/game/battle.cpp" "CMakeFiles/dvs_core.dir/game/battle.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/battle.cpp.o.d"
  "/work/main/game/commands.cpp" "CMakeFiles/dvs_core.dir/game/commands.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/commands.cpp.o.d"
  "/work/main/game/computer_actions.cpp" "CMakeFiles/dvs_core.dir/game/computer_actions.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/computer_actions.cpp.o.d"
  "/work/main/game/computer_artillery.cpp" "CMakeFiles/dvs_core.dir/game/computer_artillery.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/computer_artillery.cpp.o.d"
  "/work/main/game/damage.cpp" "CMakeFiles/dvs_core.dir/game/damage.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/damage.cpp.o.d"
  "/work/main/game/decision_table.cpp" "CMakeFiles/dvs_core.dir/game/decision_table.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/decision_table.cpp.o.d"
  "/work/main/game/endings.cpp" "CMakeFiles/dvs_core.dir/game/endings.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/endings.cpp.o.d"
  "/work/main/game/introduction.cpp" "CMakeFiles/dvs_core.dir/game/introduction.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/introduction.cpp.o.d"
  "/work/main/game/king_computer.cpp" "CMakeFiles/dvs_core.dir/game/king_computer.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/king_computer.cpp.o.d"
  "/work/main/game/monthly_update.cpp" "CMakeFiles/dvs_core.dir/game/monthly_update.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/monthly_update.cpp.o.d"
  "/work/main/game/new_game.cpp" "CMakeFiles/dvs_core.dir/game/new_game.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/new_game.cpp.o.d"
  "/work/main/game/state.cpp" "CMakeFiles/dvs_core.dir/game/state.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/state.cpp.o.d"
  "/work/main/game/trading_post.cpp" "CMakeFiles/dvs_core.dir/game/trading_post.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/trading_post.cpp.o.d"
  "/work/main/game/turn_cycle.cpp" "CMakeFiles/dvs_core.dir/game/turn_cycle.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/turn_cycle.cpp.o.d"
  "/work/main/game/visit.cpp" "CMakeFiles/dvs_core.dir/game/visit.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/game/visit.cpp.o.d"
  "/work/main/host/drop_file.cpp" "CMakeFiles/dvs_core.dir/host/drop_file.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/drop_file.cpp.o.d"
  "/work/main/host/error_trap.cpp" "CMakeFiles/dvs_core.dir/host/error_trap.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/error_trap.cpp.o.d"
  "/work/main/host/game_hooks.cpp" "CMakeFiles/dvs_core.dir/host/game_hooks.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/game_hooks.cpp.o.d"
  "/work/main/host/hotkeys.cpp" "CMakeFiles/dvs_core.dir/host/hotkeys.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/hotkeys.cpp.o.d"
  "/work/main/host/input.cpp" "CMakeFiles/dvs_core.dir/host/input.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/input.cpp.o.d"
  "/work/main/host/lines.cpp" "CMakeFiles/dvs_core.dir/host/lines.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/lines.cpp.o.d"
  "/work/main/host/music.cpp" "CMakeFiles/dvs_core.dir/host/music.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/music.cpp.o.d"
  "/work/main/host/options.cpp" "CMakeFiles/dvs_core.dir/host/options.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/options.cpp.o.d"
  "/work/main/host/output.cpp" "CMakeFiles/dvs_core.dir/host/output.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/output.cpp.o.d"
  "/work/main/host/platform/console.cpp" "CMakeFiles/dvs_core.dir/host/platform/console.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/console.cpp.o.d"
  "/work/main/host/platform/console_keyboard.cpp" "CMakeFiles/dvs_core.dir/host/platform/console_keyboard.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/console_keyboard.cpp.o.d"
  "/work/main/host/platform/fd_line.cpp" "CMakeFiles/dvs_core.dir/host/platform/fd_line.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/fd_line.cpp.o.d"
  "/work/main/host/platform/files.cpp" "CMakeFiles/dvs_core.dir/host/platform/files.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/files.cpp.o.d"
  "/work/main/host/platform/platform.cpp" "CMakeFiles/dvs_core.dir/host/platform/platform.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/platform.cpp.o.d"
  "/work/main/host/platform/posix_files.cpp" "CMakeFiles/dvs_core.dir/host/platform/posix_files.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/posix_files.cpp.o.d"
  "/work/main/host/platform/screen.cpp" "CMakeFiles/dvs_core.dir/host/platform/screen.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/screen.cpp.o.d"
  "/work/main/host/platform/serial_line.cpp" "CMakeFiles/dvs_core.dir/host/platform/serial_line.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/serial_line.cpp.o.d"
  "/work/main/host/platform/speaker.cpp" "CMakeFiles/dvs_core.dir/host/platform/speaker.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/speaker.cpp.o.d"
  "/work/main/host/platform/stream_line.cpp" "CMakeFiles/dvs_core.dir/host/platform/stream_line.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/stream_line.cpp.o.d"
  "/work/main/host/platform/terminal_view.cpp" "CMakeFiles/dvs_core.dir/host/platform/terminal_view.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/terminal_view.cpp.o.d"
  "/work/main/host/platform/watch_server.cpp" "CMakeFiles/dvs_core.dir/host/platform/watch_server.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/platform/watch_server.cpp.o.d"
  "/work/main/host/random.cpp" "CMakeFiles/dvs_core.dir/host/random.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/random.cpp.o.d"
  "/work/main/host/sound.cpp" "CMakeFiles/dvs_core.dir/host/sound.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/sound.cpp.o.d"
  "/work/main/host/startup.cpp" "CMakeFiles/dvs_core.dir/host/startup.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/startup.cpp.o.d"
  "/work/main/host/visit_state.cpp" "CMakeFiles/dvs_core.dir/host/visit_state.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/visit_state.cpp.o.d"
  "/work/main/host/watch_client.cpp" "CMakeFiles/dvs_core.dir/host/watch_client.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/watch_client.cpp.o.d"
  "/work/main/host/wav.cpp" "CMakeFiles/dvs_core.dir/host/wav.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/host/wav.cpp.o.d"
  "/work/main/records/files.cpp" "CMakeFiles/dvs_core.dir/records/files.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/records/files.cpp.o.d"
  "/work/main/records/game_records.cpp" "CMakeFiles/dvs_core.dir/records/game_records.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/records/game_records.cpp.o.d"
  "/work/main/records/statistics.cpp" "CMakeFiles/dvs_core.dir/records/statistics.cpp.o" "gcc" "CMakeFiles/dvs_core.dir/records/statistics.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
