// dvs: Dravons and Slingards, a door game for bulletin-board systems.
#include "host/startup.h"

int main(int argc, char** argv) { return dvs::door_main(argc, argv); }
