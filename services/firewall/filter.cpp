// Access restrictions and their schedules. (placeholder until written)
#include "services.h"

int filter_main(int argc, char** argv) { return not_built_main(argc, argv); }
int filtersync_main(int argc, char** argv) { return not_built_main(argc, argv); }
