// Account files. (placeholder until written)
#include "services.h"

int start_mkfiles() { return not_built(); }
int setpasswd_main(int argc, char** argv) { return not_built_main(argc, argv); }
int setuserpasswd_main(int argc, char** argv) { return not_built_main(argc, argv); }
