// The DHCP forwarder. Not in the program yet: each call answers like the placeholder.
#include "dhcp_dns/dhcp_dns.h"

#include "services.h"

int start_dhcpfwd() { return not_built(); }
