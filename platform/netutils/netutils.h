// Network and board helpers: interfaces, bridges, the wireless radio
// inventory and the per-interface settings of the store.  Effects go through
// the platform seam (sys.h); settings come from the store (nvram.h).
#pragma once

#include <string>
#include <vector>

#include "sys.h"  // IFF_* flags

// ---------------------------------------------------------------- checks
// A kernel interface name: 1 to 15 of [A-Za-z0-9._-], not "." or "..",
// and not beginning with "-" (which tools would read as an option).
bool valid_ifname(const std::string& name);
// A virtual interface of a radio: the radio's name, a dot and a number
// from 1 without a leading zero ("wlan0.1" of "wlan0"), and a valid
// interface name as a whole.
bool valid_vif_name(const std::string& radio, const std::string& name);
// Dotted IPv4 address (inet_pton).
bool valid_ipv4(const std::string& addr);
// Six colon-separated hex pairs.
bool valid_mac(const std::string& mac);
// A port: 1 to 65535 in decimal, without a leading zero.
bool valid_port(const std::string& port);
// A port or a range "P:Q" or "P-Q" with P <= Q.  The low end of a range may
// be 0, as iptables takes it ("0:1024"); a single port may not.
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
// A protocol word of the firewall lists: "tcp", "udp" or "both".
bool valid_fw_proto(const std::string& word);
// A text that stands inside double quotes of a rule ("--host \"%s\""):
// not empty, no '"', no '\\', no control bytes (below 0x20, 0x7f).
bool valid_quoted_text(const std::string& text);

// ---------------------------------------------------------------- interfaces
bool ifexists(const std::string& ifname);
// Sets the flags (IFUP = IFF_UP; 0 brings it down), then the address and
// netmask when they are not empty.  0 on success.
#define IFUP (IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST)
int ifconfig(
    const std::string& ifname, int flags, const std::string& addr = "", const std::string& netmask = "");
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

// Bridge and port parameters, live and in the simulation through the
// bridge's attributes below /sys/class/net (BRIDGE/bridge/..., PORT/brport/...).
// Values are decimal texts, checked before they reach the kernel: a text
// that is not a number in the attribute's range is refused with a log line
// and -1.  Times are in seconds (the kernel keeps hundredths).
int br_set_stp_state(const std::string& bridge, bool on);                             // bridge/stp_state
int br_set_bridge_max_age(const std::string& bridge, const std::string& secs);        // 6..40
int br_set_bridge_forward_delay(const std::string& bridge, const std::string& secs);  // 2..30
int br_set_bridge_prio(const std::string& bridge, const std::string& prio);           // 0..65535
int br_set_port_prio(const std::string& bridge, const std::string& port, const std::string& prio);   // 0..63
int br_set_port_hairpin(const std::string& bridge, const std::string& port, const std::string& on);  // 0, 1
// A port that takes no part in the spanning tree: "0" makes the port
// refuse to be a root port and drop received BPDUs (brport/root_block and
// brport/bpdu_guard off, the kernel's nearest form); "1" restores both.
int br_set_port_stp(const std::string& bridge, const std::string& port, const std::string& on);
int br_set_path_cost(
    const std::string& bridge, const std::string& port, const std::string& cost);  // 1..65535
// The configured spanning-tree settings of a bridge: the "bridges" entry
// of that name ("name>mode>prio>mtu>fwd_delay>max_age"), else, for the LAN
// bridge, lan_stp.  getBridgeSTPType gives "Off", "STP", "RSTP" or "MSTP";
// getBridgeSTP whether the tree is on; max age "20" and forward delay "15"
// when the entry leaves them empty.
std::string getBridgeSTPType(const std::string& bridge);
bool getBridgeSTP(const std::string& bridge);
std::string getBridgeMaxAge(const std::string& bridge);
std::string getBridgeForwardDelay(const std::string& bridge);

// ---------------------------------------------------------------- MAC texts
// Steps a MAC text by one in place ("..:FF" + 1 carries into the fifth
// byte; the whole address wraps); the result is written in upper case.
// False, and mac unchanged, for a text that is no MAC address.
bool MAC_ADD(std::string& mac);
bool MAC_SUB(std::string& mac);

// ---------------------------------------------------------------- routes
// IPv4 routes through the seam; names and addresses checked first (an
// empty dest is the default route, an empty gateway a direct route).
int route_add(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask);
int route_del(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask);

// ---------------------------------------------------------------- interface lists
// The names of the interfaces the kernel knows that begin with prefix (all
// with an empty prefix), blank-separated, in name order.
std::string getIfList(const std::string& prefix = "");
// An interface of a mac80211 radio (it has /sys/class/net/<if>/phy80211).
bool is_mac80211(const std::string& ifname);

// ---------------------------------------------------------------- wireless
// The wireless device interface: "wlan0" when that radio interface exists,
// else "".
std::string get_wdev();
// The radio switch (radio_switch.cpp), radio N or every radio for -1.  A
// mac80211 radio is switched off by taking every interface of its phy
// down: the daemons keep running and keep their files, and come back on
// the air when radio_on brings the interfaces up again.  0, or -1 when a
// named radio does not exist or an interface could not be switched (logged).
int radio_on(int radio);
int radio_off(int radio);
// Number of radios: the phy entries of /sys/class/ieee80211.
int getdevicecount();
// The first radio interface "wlan<N>" whose "wlan<N>_mode" is "wet" (client
// bridge), or "" when there is none.
std::string getWET();
// The same for station modes ("sta", "wdssta", "apsta").
std::string getSTA();

// ---------------------------------------------------------------- addresses (addr.cpp)
// Octet idx (0 to 3) of a dotted address, or -1 when the text is not four
// numbers of 0 to 255 (get_single_ip).
int get_single_ip(const std::string& addr, int idx);
// Prefix length of a dotted netmask ("255.255.255.0" gives 24); 0 for a
// text that is not a contiguous netmask (getmask).
int getmask(const std::string& netmask);
// The field after tag in a tagged text ("$STAT:1$NAME:..."): the characters
// from the end of tag up to the next "$" or the end, cut to size - 1 bytes;
// def when the tag is absent (find_match_pattern).
std::string find_match_pattern(
    const std::string& text, const std::string& tag, const std::string& def, size_t size);

// ---------------------------------------------------------------- WAN and LAN state (wan.cpp)
// Written by the firewall work; the WAN, LAN and QoS services call the same
// ones.  See wan.cpp for the exact rules.
std::string safe_get_wan_face();              // WAN interface, "" when none
std::string get_wan_ipaddr();                 // WAN address, "0.0.0.0" when none
bool wanactive(const std::string& wan_addr);  // the WAN is up with that address
bool has_gateway();                           // gateway (NAT router) mode
std::string getIfLists();                     // blank-separated interface list
bool isvlan(const std::string& ifname);
bool isbridge(const std::string& ifname);
int doMultiCast();                                  // > 0 when multicast is passed
std::string osl_ifaddr(const std::string& ifname);  // IPv4 address, "" if none
// Completes the last address of a range from the first address and the
// second word of a "first last" pair: a full address stays, a host number
// replaces the last octet of first.
std::string get_complete_ip(const std::string& first, const std::string& last_part);
// A valid dotted address / a number in the range min..max (the host-number
// tests of the firewall lists).
bool sv_valid_ipaddr(const std::string& addr);
bool sv_valid_range(const std::string& value, int min, int max);
// The broadcast address of addr under mask, "" for a malformed text.
std::string get_broadcast(const std::string& addr, const std::string& mask);
// The WAN's resolvers: wan_dns, then wan_get_dns, valid addresses only,
// each once, "0.0.0.0" left out.
std::vector<std::string> get_dns_list();
// The shortest list of CIDR blocks covering first..last, ascending, each
// "a.b.c.d/n " (trailing blank); "" when either address is malformed or
// first lies above last.
std::string range_to_cidr_list(const std::string& first, const std::string& last);

// ---------------------------------------------------------------- radios (mac80211.cpp)
// What the radios can do, from sys_wiphy_info().  A radio N ("wlanN" and
// its virtual interfaces "wlanN.K") is the phy of get_ath9k_phy_idx(N).
// Every call that names an interface accepts those names and answers as
// for a radio that can do nothing when it has no radio.

// The phy number of radio N: the N-th phy of /sys/class/ieee80211 in
// number order; N itself when there is no such phy.
int get_ath9k_phy_idx(int radio);
// The radio index of "wlanN" / "wlanN.K", or -1.
int wifi_radio_of(const std::string& ifname);
// The capabilities of the radio of ifname; false when unknown.
bool wifi_caps(const std::string& ifname, WiphyInfo* out);
bool has_airtime_fairness(const std::string& ifname);
bool is_ath9k(const std::string& ifname);
bool has_ac(const std::string& ifname);
bool has_2ghz(const std::string& ifname);
bool has_5ghz(const std::string& ifname);
bool has_static_smps(const std::string& ifname);
bool has_dynamic_smps(const std::string& ifname);
// The radio needs a beacon interval of at least 100 with several BSSes.
bool has_beacon_limit(const std::string& ifname);
// 256-QAM (VHT rates) on 2.4 GHz.
bool has_qam256(const std::string& ifname);
bool has_uapsd(const std::string& ifname);
// The available antenna masks of phy N (0 when unknown).
unsigned mac80211_get_avail_tx_antenna(int phy);
unsigned mac80211_get_avail_rx_antenna(int phy);
// iw phy phyN set antenna TX RX; the command's status.
int mac80211_set_antennas(int phy, unsigned tx, unsigned rx);

// The channel number of a frequency in MHz (0 when none).
int ieee80211_mhz2ieee(int freq);
// The position of the configured channel ("%s_channel", MHz, of ifname)
// within its block of the configured width ("%s_channelbw"): the bracket
// "HT40+" or "HT40-" (null when the channel is automatic or unknown); dir
// +1/-1 towards the block's centre and off (not for 40 MHz, pass null) the
// distance to it in channel numbers.
const char* get_channeloffset(const std::string& ifname, int* dir, int* off);
// A channel and where it sits in its block of the asked width: flag 0x01
// .. 0x80 for an offset of -14, -10, -6, -2, +2, +6, +10, +14 channel
// numbers from the block's centre (0 for 20 MHz and below).
struct WifiChannelPos {
    int freq = 0;
    unsigned flags = 0;
};
// The usable channels of the radio of ifname whose whole block of width
// max_bw (MHz: 20, 40, 80, 160; 8080 as 80) is usable.  The regulatory
// limits are the kernel's (the radio's channel flags); country is the
// domain they were set for.
std::vector<WifiChannelPos> mac80211_get_channels_simple(
    const std::string& ifname, const std::string& country, int max_bw, int filter);
// The channel an access point of width code (0: 20 MHz and below, 1: 40,
// 2: 80, 4: 160 and 80+80) on ifname takes when none is configured: the
// first usable one of the band of its net mode that needs neither radar
// detection nor a peer to start.  false when there is none.
bool mac80211autochannel(const std::string& ifname, int width_code, WifiChannelPos* out);
// hostapd's bracketed HT and VHT capability flags of the radio
// ("[LDPC][SHORT-GI-20]...", "" when it has none).
std::string mac80211_get_caps(const std::string& ifname, bool sgi, bool gf, bool wide, bool ldpc);
std::string mac80211_get_vhtcaps(
    const std::string& ifname, bool sgi, bool vht80, bool vht160, bool vht8080, bool su_bf, bool mu_bf);
// The interface's address; false when it cannot be read (the radio's own
// address, /sys/class/ieee80211/<phy>/macaddress, stands in for a primary
// interface that does not exist yet).
bool wl_hwaddr(const std::string& ifname, unsigned char mac[6]);
// The two-letter code of a regulatory domain name ("UNITED_STATES" ->
// "US"); "" when unknown.  A two-letter code is taken as it is.
std::string getIsoName(const std::string& regdomain);
// The EAP method lines of an access point: none, since the access point
// hands EAP to its RADIUS server (eap_server=0).
std::string hostapd_eap_get_types();
// Keeps the radio's transmit power ("wlanN_txpwrdbm") within what its
// configured channel allows.
void adjust_regulatory(int radio);

// ---------------------------------------------------------------- names (resolve.cpp)
// The dotted IPv4 address of a server name (a dotted address is its own
// answer), "0.0.0.0" when it cannot be resolved (getIPFromName).
std::string getIPFromName(const std::string& name);
