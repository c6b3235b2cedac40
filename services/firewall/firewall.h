// The firewall's services (firewall/): the IPv4 and IPv6 rule sets, the
// access-rule commands and the queue daemon.  The inner interfaces of the
// build are in firewall/fw_build.h.
#pragma once

#include <string>
#include <vector>

int start_iptqueue();
int stop_iptqueue();
int start_firewall();
int stop_firewall();
int start_firewall6();
int stop_firewall6();
int filter_main(int argc, char** argv);
int filtersync_main(int argc, char** argv);

// The service catalogue the access rules filter by (service_filters.cpp):
// the built-in layer-7, ipp2p and nDPI names (kind "l7", "p2p", "dpi",
// port "0:0"), then the entries of filter_services and filter_services_1
// that read (kind and port as entered), in that order.  QoS takes its
// predefined service filters from it.
struct FwCatalogueEntry {
    std::string name;
    std::string kind;
    std::string port;
};
std::vector<FwCatalogueEntry> service_catalogue();
