// The DHCP, DNS and IPv6 services (dhcp_dns/): dnsmasq and the hosts file,
// the IPv6 daemons (dhcp6c, dhcp6s, radvd) and the kernel's IPv6 support,
// and the DHCP forwarder.  Other subsystems reach these services through
// service_call(); the calls below are what they may call directly.
#pragma once

#include <string>

// dnsmasq.cpp: the LAN's resolver and DHCP server, the hosts file.
int start_dnsmasq();
int stop_dnsmasq();
int restart_dnsmasq();  // stop, then start
int restart_dns_main(int argc, char** argv);
int start_dns_clear_resolv();
// Rebuilds /tmp/hosts: localhost and the router's own name.
void write_hosts_file();
// Appends "ip<TAB>name" (name.lan_domain when with_domain) unless the
// name is in the file already.
void append_hosts_entry(const std::string& name, const std::string& ip, bool with_domain);

// ipv6.cpp: the kernel's IPv6 support, dhcp6c, dhcp6s, radvd.
int start_ipv6();
int stop_ipv6();
int start_dhcp6c();
int stop_dhcp6c();
int dhcp6c_state_main(int argc, char** argv);
int start_dhcp6s();
int start_radvd();
int stop_radvd();
int restart_radvd();  // start_radvd: a running radvd reloads in place

// dhcpfwd.cpp: the DHCP forwarder.
int start_dhcpfwd();
