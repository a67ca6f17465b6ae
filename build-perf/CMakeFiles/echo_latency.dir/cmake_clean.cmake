file(REMOVE_RECURSE
  "CMakeFiles/echo_latency.dir/bench/echo_latency.cpp.o"
  "CMakeFiles/echo_latency.dir/bench/echo_latency.cpp.o.d"
  "echo_latency"
  "echo_latency.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/echo_latency.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
