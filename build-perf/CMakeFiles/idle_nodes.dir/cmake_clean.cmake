file(REMOVE_RECURSE
  "CMakeFiles/idle_nodes.dir/bench/idle_nodes.cpp.o"
  "CMakeFiles/idle_nodes.dir/bench/idle_nodes.cpp.o.d"
  "idle_nodes"
  "idle_nodes.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/idle_nodes.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
