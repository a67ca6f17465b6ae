file(REMOVE_RECURSE
  "CMakeFiles/dvs.dir/main.cpp.o"
  "CMakeFiles/dvs.dir/main.cpp.o.d"
  "dvs"
  "dvs.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dvs.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
