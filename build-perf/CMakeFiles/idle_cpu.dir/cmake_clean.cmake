file(REMOVE_RECURSE
  "CMakeFiles/idle_cpu.dir/bench/idle_cpu.cpp.o"
  "CMakeFiles/idle_cpu.dir/bench/idle_cpu.cpp.o.d"
  "idle_cpu"
  "idle_cpu.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/idle_cpu.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
