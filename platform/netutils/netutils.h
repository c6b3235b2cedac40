// Network and board helpers: interfaces, bridges, the wireless radio
// inventory and the per-interface settings of the store.  Effects go through
// the platform seam (sys.h); settings come from the store (nvram.h).
#pragma once

#include <net/if.h>

#include <string>

// ---------------------------------------------------------------- checks
// A kernel interface name: 1 to 15 of [A-Za-z0-9._-], not "." or "..",
// and not beginning with "-" (which tools would read as an option).
bool valid_ifname(const std::string& name);
// Dotted IPv4 address (inet_pton).
bool valid_ipv4(const std::string& addr);
// Six colon-separated hex pairs.
bool valid_mac(const std::string& mac);
// A port: 1 to 65535 in decimal, without a leading zero.
bool valid_port(const std::string& port);
// A port or a range "P:Q" or "P-Q" with P <= Q.
bool valid_port_range(const std::string& range);
// Dotted IPv4 netmask with contiguous ones ("255.255.255.0", "0.0.0.0").
bool valid_netmask(const std::string& mask);
// An IPv4 address or network: "A", "A/0..32" or "A/contiguous-mask".
bool valid_ipv4_net(const std::string& net);
// IPv6 address (inet_pton), and address or "A/0..128".
bool valid_ipv6(const std::string& addr);
bool valid_ipv6_net(const std::string& net);
// A host name (RFC 1123): dot-separated labels of 1 to 63 letters, digits
// and "-", not beginning or ending with "-"; 253 characters at most.
bool valid_hostname(const std::string& name);

// ---------------------------------------------------------------- interfaces
bool ifexists(const std::string& ifname);
// Sets the flags (IFUP = IFF_UP; 0 brings it down), then the address and
// netmask when they are not empty.  0 on success.
#define IFUP (IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST)
int ifconfig(const std::string& ifname, int flags, const std::string& addr = "",
             const std::string& netmask = "");
// Configured MTU of an interface as text: "<if>_mtu" when it is a number
// from 576 to 9000, else "1500".
std::string getMTU(const std::string& ifname);
// Configured transmit queue length as text: "<if>_txq" when it is a number
// from 0 to 100000, else the interface's current length, else "1000".
std::string getTXQ(const std::string& ifname);
// MAC text "AA:BB:CC:DD:EE:FF" of an interface, or "" when it has none
// (no such interface, or an all-zero address as loopback has).
std::string get_hwaddr(const std::string& ifname);
// Sets the MAC address from its text; -1 for a malformed text.
int set_hwaddr(const std::string& ifname, const std::string& mac);
// Text to six bytes: six groups of one or two hex digits separated by ":";
// false for a malformed text.
bool ether_atoe(const std::string& text, unsigned char mac[6]);
std::string ether_etoa(const unsigned char mac[6]);

// ---------------------------------------------------------------- bridges
int br_add_bridge(const std::string& bridge);
int br_del_bridge(const std::string& bridge);
// Adds / removes a port; both names are checked with valid_ifname first.
int br_add_interface(const std::string& bridge, const std::string& ifname);
int br_del_interface(const std::string& bridge, const std::string& ifname);
// The bridge an interface is assigned to: the bridge of the first
// "bridgesif" entry ("bridge>ifname>...") for it, else the LAN bridge
// (lan_ifname, "br0" when unset).  Entries whose bridge is not a valid
// interface name are passed over.
std::string getBridge(const std::string& ifname);

// ---------------------------------------------------------------- wireless
// Number of radios: the phy entries of /sys/class/ieee80211.
int getdevicecount();
// The first radio interface "wlan<N>" whose "wlan<N>_mode" is "wet" (client
// bridge), or "" when there is none.
std::string getWET();
// The same for station modes ("sta", "wdssta", "apsta").
std::string getSTA();
