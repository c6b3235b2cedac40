// The IPv6 tunnel. Not in the program yet: each call answers like the placeholder.
#include "wan/wan.h"

#include "services.h"

void start_ipv6_tunnel(const std::string& ifname) { (void)ifname; }

void stop_ipv6_tunnel(const std::string& ifname) { (void)ifname; }
