// The DHCP client and its event script. Not in the program yet: each call answers like the placeholder.
#include "wan/wan.h"

#include "services.h"

void start_dhcpc(const std::string& ifname, const char* pidfile, const char* script) {
    (void)ifname;
    (void)pidfile;
    (void)script;
}

int stop_dhcpc() { return not_built(); }

int udhcpc_main(int argc, char** argv) { return not_built_main(argc, argv); }

int udhcpc_tv_main(int argc, char** argv) { return not_built_main(argc, argv); }

void write_lease_expiry(long lease_seconds) { (void)lease_seconds; }
