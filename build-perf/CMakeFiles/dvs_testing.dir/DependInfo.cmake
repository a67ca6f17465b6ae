
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/game/simulation.cpp" "CMakeFiles/dvs_testing.dir/game/simulation.cpp.o" "gcc" "CMakeFiles/dvs_testing.dir/game/simulation.cpp.o.d"
  "/work/main/host/platform/fake.cpp" "CMakeFiles/dvs_testing.dir/host/platform/fake.cpp.o" "gcc" "CMakeFiles/dvs_testing.dir/host/platform/fake.cpp.o.d"
  "/work/main/host/platform/memory_files.cpp" "CMakeFiles/dvs_testing.dir/host/platform/memory_files.cpp.o" "gcc" "CMakeFiles/dvs_testing.dir/host/platform/memory_files.cpp.o.d"
  "/work/main/host/scripted_random.cpp" "CMakeFiles/dvs_testing.dir/host/scripted_random.cpp.o" "gcc" "CMakeFiles/dvs_testing.dir/host/scripted_random.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build-perf/CMakeFiles/dvs_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
