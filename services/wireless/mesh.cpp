// Mesh parameters. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

void set_mesh_params(const std::string& ifname) { (void)ifname; }

int mesh_params_main(int argc, char** argv) { return not_built_main(argc, argv); }
