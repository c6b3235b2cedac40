// The WAN services (wan/): the connection start of every type, the DHCP
// client and its event script, the link up and down events, routes and
// policy routing, the PPP links, the heartbeat login and the IPv6 tunnel.
// Other subsystems reach a WAN service through service_call(); the calls
// below are what they may call directly.
#pragma once

#include <string>

// wan.cpp: the connection start.
int start_wan_boot();    // start_wan(0)
int start_wan_redial();  // start_wan(1)
// Prepares the WAN port and starts the method of wan_proto; negative only
// when the raw socket cannot be opened.
int start_wan(int redial);
// wan_done(ifname), unless wan_testmode is 1.
void start_wan_done(const std::string& ifname);

// dhcpc.cpp: the DHCP client.
// Starts udhcpc on ifname; null pidfile means /var/run/udhcpc.pid (the main
// WAN instance), null script /tmp/udhcpc.
void start_dhcpc(const std::string& ifname, const char* pidfile, const char* script);
int stop_dhcpc();
int udhcpc_main(int argc, char** argv);
int udhcpc_tv_main(int argc, char** argv);
// /tmp/udhcpc.expires: uptime plus the lease seconds.
void write_lease_expiry(long lease_seconds);

// priority.cpp: the WAN priority marking of a VLAN WAN interface (802.1p
// class 6 for the router's own traffic), used by the DHCP clients of both
// families; does nothing unless wan_priority is 1 and ifname is a VLAN.
void set_wan_priority(const std::string& ifname);

// events.cpp: link up and down.
void wan_done(const std::string& ifname);
int stop_wan();
int ipup_main(int argc, char** argv);
int ipdown_main(int argc, char** argv);
int hb_connect_main(int argc, char** argv);
int hb_disconnect_main(int argc, char** argv);
int checkwanip_main(int argc, char** argv);

// ppp.cpp: the PPP links (PPPoE, dual access, PPTP, L2TP), their files and
// helpers.  start_pppoe and start_pptp run inside start_wan.
void start_pppoe(int redial);
// 0 when the link was started, -1 when a file it needs could not be
// written (start_wan then goes on with its common tail).
int start_pptp(int redial);
int start_pppoe_dual(int redial);
int start_l2tp(int redial);
int start_l2tp_boot();
int start_l2tp_redial();
int stop_pppoe();
int stop_pppoe_dual();
int stop_pptp();
int stop_l2tp();
int start_redial();
int stop_redial();
int start_force_to_dial();
int start_pppmodules();
int stop_pppmodules();
int start_pppoecd(int session);
int stop_pppoecd(int session);
int disconnected_pppoe_main(int argc, char** argv);
// /tmp/ppp/options.pptp for the server and user given; 0, or -1 when it
// cannot be written.
int write_pptp_options(const std::string& server, const std::string& user);

// routes.cpp: the routes that do not come from a link.
int start_set_routes();
// action "add" or "del"; list in the pbr_rule form.
void apply_policy_rules(const std::string& action, const std::string& list);
int start_duallink();
// Empties routing table 10 and the rules that lead to it.
void flush_policy_table10();

// heartbeat.cpp: the heartbeat login client.
int start_heartbeat_boot();    // start_heartbeat_login(0)
int start_heartbeat_redial();  // start_heartbeat_login(1)
int stop_heartbeat();
int stop_heartbeat_boot();
int stop_heartbeat_redial();

// tunnels.cpp: the IPv6 tunnel on the WAN interface ifname.
void start_ipv6_tunnel(const std::string& ifname);
void stop_ipv6_tunnel(const std::string& ifname);
