// The LAN and bridging services (lan/): the LAN bridge and its ports, the
// switch VLAN ports, further bridges, bonding, VLAN tagging and network
// hotplug, and the MAC helpers the WAN, DHCP and wireless services use.
#pragma once

#include <string>
#include <vector>

// lan.cpp: the LAN bridge.
int start_lan();
int stop_lan();
// The LAN and WAN MAC addresses as colon-separated upper-case texts ("" when
// the system MAC cannot be read).
std::string get_lan_mac();
std::string get_wan_mac();
// Settles lan_hwaddr and sets it on ifname (the bridge).
void set_lan_hwaddr(const std::string& ifname);
// The board-dependent parts with the board code given (the forms above
// take getRouterBrand()): the candidate port list and the default WAN port
// of a board, and the start, the WAN MAC and set_lan_hwaddr for it.
std::string lan_board_ports(int board);
std::string lan_board_wan(int board);
int start_lan_for(int board);
std::string get_wan_mac_for(int board);
void set_lan_hwaddr_for(const std::string& ifname, int board);
// Adds a port to its bridge, or gives an unbridged port its own address.
void attach_lan_port(const std::string& port);

// vlans.cpp: the switch under /proc/switch.
int start_setup_vlans();
int start_config_vlan();
// "eth0", "eth1" or "eth2": the first whose /proc/switch/<name>/enable
// exists, else "eth0".
std::string get_switch_name();

// bridges.cpp: further bridges, bonding, tagging, hotplug.
int start_bridging();
int stop_bridging();
int start_bridgesif();
int stop_bridgesif();
int start_bonding();
int stop_bonding();
int start_vlantagging();
int stop_vlantagging();
int start_hotplug_net();
void set_bridge_stp_mode(const std::string& bridge, const std::string& mode);
void apply_port_settings(const std::string& parent, const std::string& ifname);
// The bridge of the first "bridgesif" entry whose interface is ifname, or "".
std::string bridge_of_interface(const std::string& ifname);
// Writes value in hexadecimal to /sys/class/net/<ifname>/<attribute>; -1
// when the attribute cannot be written (a missing one is no error to the
// callers, which skip it).
int write_net_sysfs(const std::string& attribute, unsigned value, const std::string& ifname);
// The same with the text given (a CPU mask of more than 32 bits).
int write_net_sysfs_text(const std::string& attribute, const std::string& text, const std::string& ifname);
// The mask of the lowest `cpus` CPUs as the kernel's cpumask text: 32-bit
// words in hexadecimal, the highest first, separated by ","
// ("f" for 4, "1,ffffffff" for 33); "0" for none.
std::string cpu_mask_text(int cpus);
// The number of CPUs online (/sys/devices/system/cpu/online), 1 when it
// cannot be read.
int online_cpus();

// Helpers of vlans.cpp and bridges.cpp (bridges.cpp).  Each logs a failure
// under tag with the interface and its cause, and returns 0 on success.
// Brings ifname up, with the address and netmask when given
// ("ifconfig IF [ADDR [netmask MASK]] up").
int lan_if_up(const char* tag, const std::string& ifname, const std::string& addr = "",
    const std::string& netmask = "");
// "ifconfig IF down".
int lan_if_down(const char* tag, const std::string& ifname);
// Adds ifname to bridge; a port already in that bridge is left as it is.
int lan_add_port(const char* tag, const std::string& bridge, const std::string& ifname);
// Sets a MAC address given as text on ifname.
int lan_set_mac(const char* tag, const std::string& ifname, const std::string& mac);
// Runs a program from its words and waits; a status other than 0 is logged.
int lan_run(const char* tag, const std::vector<std::string>& argv);
// The bridge ifname is a port of, or "".
std::string bridge_master(const std::string& ifname);
