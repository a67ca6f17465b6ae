CMakeFiles/dvs_core.dir/host/game_hooks.cpp.o: \
 /work/main/host/game_hooks.cpp /usr/include/stdc-predef.h \
 /work/main/host/game_hooks.h
