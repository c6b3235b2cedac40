// Link up and down. Not in the program yet: each call answers like the placeholder.
#include "wan/wan.h"

#include "services.h"

void wan_done(const std::string& ifname) { (void)ifname; }

int stop_wan() { return not_built(); }

int ipup_main(int argc, char** argv) { return not_built_main(argc, argv); }

int ipdown_main(int argc, char** argv) { return not_built_main(argc, argv); }

int hb_connect_main(int argc, char** argv) { return not_built_main(argc, argv); }

int hb_disconnect_main(int argc, char** argv) { return not_built_main(argc, argv); }

int checkwanip_main(int argc, char** argv) { return not_built_main(argc, argv); }
