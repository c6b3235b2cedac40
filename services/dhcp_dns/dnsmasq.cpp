// dnsmasq and the hosts file. Not in the program yet: each call answers like the placeholder.
#include "dhcp_dns/dhcp_dns.h"

#include "services.h"

int start_dnsmasq() { return not_built(); }

int stop_dnsmasq() { return not_built(); }

int restart_dnsmasq() { return not_built(); }

int restart_dns_main(int argc, char** argv) { return not_built_main(argc, argv); }

int start_dns_clear_resolv() { return not_built(); }

void write_hosts_file() {}

void append_hosts_entry(const std::string& name, const std::string& ip, bool with_domain) {
    (void)name;
    (void)ip;
    (void)with_domain;
}
