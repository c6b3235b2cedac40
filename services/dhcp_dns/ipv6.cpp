// IPv6 services. Not in the program yet: each call answers like the placeholder.
#include "dhcp_dns/dhcp_dns.h"

#include "services.h"

int start_ipv6() { return not_built(); }

int stop_ipv6() { return not_built(); }

int start_dhcp6c() { return not_built(); }

int stop_dhcp6c() { return not_built(); }

int dhcp6c_state_main(int argc, char** argv) { return not_built_main(argc, argv); }

int start_dhcp6s() { return not_built(); }

int start_radvd() { return not_built(); }

int stop_radvd() { return not_built(); }

int restart_radvd() { return not_built(); }
