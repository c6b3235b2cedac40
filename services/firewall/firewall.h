// The firewall's services (firewall/): the IPv4 and IPv6 rule sets, the
// access-rule commands and the queue daemon.  The inner interfaces of the
// build are in firewall/fw_build.h.
#pragma once

int start_iptqueue();
int stop_iptqueue();
int start_firewall();
int stop_firewall();
int start_firewall6();
int stop_firewall6();
int filter_main(int argc, char** argv);
int filtersync_main(int argc, char** argv);
