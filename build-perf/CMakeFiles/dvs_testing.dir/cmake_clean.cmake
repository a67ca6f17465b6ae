file(REMOVE_RECURSE
  "CMakeFiles/dvs_testing.dir/game/simulation.cpp.o"
  "CMakeFiles/dvs_testing.dir/game/simulation.cpp.o.d"
  "CMakeFiles/dvs_testing.dir/host/platform/fake.cpp.o"
  "CMakeFiles/dvs_testing.dir/host/platform/fake.cpp.o.d"
  "CMakeFiles/dvs_testing.dir/host/platform/memory_files.cpp.o"
  "CMakeFiles/dvs_testing.dir/host/platform/memory_files.cpp.o.d"
  "CMakeFiles/dvs_testing.dir/host/scripted_random.cpp.o"
  "CMakeFiles/dvs_testing.dir/host/scripted_random.cpp.o.d"
  "libdvs_testing.a"
  "libdvs_testing.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dvs_testing.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
