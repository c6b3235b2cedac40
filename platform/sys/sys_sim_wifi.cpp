// The simulation's radios: what each phy can do, read from
// $SERVICE_SIM/.sim/wiphy/<phy>, and the nl80211 replies kept in
// $SERVICE_SIM/.sim/nl80211/<ifname>.<cmd>, and the older driver's private
// requests in $SERVICE_SIM/.sim/wext/<ifname>.<request>.  All are read
// only; a read is not recorded (it changes nothing).  Besides, the interfaces of the
// radios: what "iw" adds and deletes (and a driver's unload takes away) is
// kept in the network model of the folder, so the calls that look for a
// radio's interfaces (is_mac80211, the phy's device/net folder) see them.
//
// The radio file, one statement a line ("#" starts a comment):
//   driver ath9k
//   antennas TX RX              available antenna masks (decimal or 0x hex)
//   features airtime_fairness static_smps dynamic_smps ap_uapsd
//   beacon_int_min_gcd 100
//   band 2|5|6|60               starts a band; the lines below belong to it
//   ht 0x19ef                   the band's HT capability field
//   vht 0x338001b2              the band's VHT capability field
//   channel FREQ [DBM] [disabled] [no_ir] [radar]
#include "sys_backend.h"

#include <linux/netlink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace sysimpl {

namespace {

bool plausible_name(const std::string& name) {
    if (name.empty() || name.size() > 15) return false;
    for (char c : name)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return name[0] != '.' && name[0] != '-';
}

bool number(const std::string& word, unsigned long* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(word.c_str(), &end, 0);
    if (errno || *end || word[0] == '-') return false;
    *out = v;
    return true;
}

// false on a line that does not read.
bool parse_line(const std::string& line, WiphyInfo* out) {
    std::istringstream in(line);
    std::string what;
    if (!(in >> what)) return true;
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    unsigned long v = 0, v2 = 0;
    WifiBand* band = out->bands.empty() ? nullptr : &out->bands.back();
    if (what == "driver" && words.size() == 1) {
        out->driver = words[0];
    } else if (what == "antennas" && words.size() == 2 && number(words[0], &v) && number(words[1], &v2)) {
        out->avail_tx_antennas = static_cast<unsigned>(v);
        out->avail_rx_antennas = static_cast<unsigned>(v2);
    } else if (what == "features") {
        for (const auto& f : words) {
            if (f == "airtime_fairness") out->airtime_fairness = true;
            else if (f == "static_smps") out->static_smps = true;
            else if (f == "dynamic_smps") out->dynamic_smps = true;
            else if (f == "ap_uapsd") out->ap_uapsd = true;
            else return false;
        }
    } else if (what == "beacon_int_min_gcd" && words.size() == 1 && number(words[0], &v)) {
        out->beacon_int_min_gcd = static_cast<unsigned>(v);
    } else if (what == "band" && words.size() == 1 && number(words[0], &v) &&
               (v == 2 || v == 5 || v == 6 || v == 60)) {
        WifiBand b;
        b.band = static_cast<int>(v);
        out->bands.push_back(b);
    } else if (what == "ht" && band && words.size() == 1 && number(words[0], &v)) {
        band->ht = true;
        band->ht_capa = static_cast<unsigned>(v);
    } else if (what == "vht" && band && words.size() == 1 && number(words[0], &v)) {
        band->vht = true;
        band->vht_capa = static_cast<unsigned>(v);
    } else if (what == "channel" && band && !words.empty() && number(words[0], &v) && v > 0 && v < 100000) {
        WifiChannel ch;
        ch.freq = static_cast<int>(v);
        for (size_t i = 1; i < words.size(); i++) {
            if (words[i] == "disabled") ch.disabled = true;
            else if (words[i] == "no_ir") ch.no_ir = true;
            else if (words[i] == "radar") ch.radar = true;
            else if (i == 1 && number(words[i], &v2) && v2 < 100)
                ch.max_power_mbm = static_cast<int>(v2) * 100;
            else return false;
        }
        band->channels.push_back(ch);
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- interfaces
//
// A radio's interface is a folder /sys/class/net/<if> like any other, with
// the link phy80211 to its radio (/sys/class/ieee80211/<phy>), and the
// radio lists it as the link device/net/<if> back to that folder.

std::string phy_dir(const std::string& phy) { return "/sys/class/ieee80211/" + phy; }
std::string net_dir(const std::string& ifname) { return "/sys/class/net/" + ifname; }

bool is_dir(SimBackend& b, const std::string& router_path) {
    struct stat st;
    return stat(b.map(router_path, true).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool phy_exists(SimBackend& b, const std::string& phy) {
    return plausible_name(phy) && is_dir(b, phy_dir(phy));
}

// The radio an interface belongs to ("" for none).
std::string phy_of(SimBackend& b, const std::string& ifname) {
    if (!plausible_name(ifname)) return "";
    char buf[256];
    std::string host = b.map(net_dir(ifname) + "/phy80211", false);
    ssize_t n = host.empty() ? -1 : readlink(host.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string target(buf, static_cast<size_t>(n));
    std::string phy = base_name(target);
    return phy_exists(b, phy) ? phy : "";
}

void put(SimBackend& b, const std::string& router_path, const std::string& text) {
    std::string host = b.map(router_path, true);
    if (!host.empty()) write_host_file(host, text, 0644, false);
}

void remove_at(SimBackend& b, const std::string& router_path) {
    std::string host = b.map(router_path, false);
    if (!host.empty()) remove_host_tree(host);
}

// A first interface takes the radio's own address; further ones a locally
// administered one made from it and their name, as drivers hand them out.
std::string new_address(SimBackend& b, const std::string& phy, const std::string& ifname) {
    std::string text;
    unsigned char mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (read_host_file(b.map(phy_dir(phy) + "/macaddress", true), &text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        parse_mac(text, mac);
    }
    std::vector<std::string> others;
    sys_list_dir(phy_dir(phy) + "/device/net", &others);
    if (others.empty()) return mac_text(mac);
    unsigned h = 2166136261u;
    for (unsigned char c : ifname) h = (h ^ c) * 16777619u;
    mac[0] |= 0x02;
    mac[5] = static_cast<unsigned char>(mac[5] ^ (h & 0xff) ^ 0x01);
    return mac_text(mac);
}

void add_interface(SimBackend& b, const std::string& phy, const std::string& ifname) {
    if (!phy_exists(b, phy) || !plausible_name(ifname)) return;
    struct stat st;
    if (lstat(b.map(net_dir(ifname), false).c_str(), &st) == 0) return;  // the name is taken
    std::string address = new_address(b, phy, ifname);
    std::string dir = b.map(net_dir(ifname), true);
    if (dir.empty() || mkdir_host_p(dir, 0755) != 0) return;
    put(b, net_dir(ifname) + "/address", address + "\n");
    put(b, net_dir(ifname) + "/mtu", "1500\n");
    put(b, net_dir(ifname) + "/tx_queue_len", "1000\n");
    put(b, net_dir(ifname) + "/flags", "0x1002\n");
    put(b, net_dir(ifname) + "/operstate", "down\n");
    symlink(phy_dir(phy).c_str(), b.map(net_dir(ifname) + "/phy80211", false).c_str());
    std::string list = b.map(phy_dir(phy) + "/device/net", true);
    if (list.empty() || mkdir_host_p(list, 0755) != 0) return;
    symlink(net_dir(ifname).c_str(), b.map(phy_dir(phy) + "/device/net/" + ifname, false).c_str());
}

// The kernel takes a deleted interface out of its bridge first.
void delete_interface(SimBackend& b, const std::string& ifname) {
    std::string phy = phy_of(b, ifname);
    if (phy.empty()) return;  // no radio's interface: iw cannot delete it
    char buf[256];
    std::string master = b.map(net_dir(ifname) + "/master", false);
    ssize_t n = master.empty() ? -1 : readlink(master.c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string bridge = base_name(std::string(buf, static_cast<size_t>(n)));
        if (plausible_name(bridge)) remove_at(b, net_dir(bridge) + "/brif/" + ifname);
    }
    remove_at(b, net_dir(ifname));
    remove_at(b, phy_dir(phy) + "/device/net/" + ifname);
}

// hostapd makes the further BSSes of its file ("bss=NAME") on the radio of
// the file's first interface, each with the address of the "bssid=" line
// that follows it, as the daemon asks the kernel for them.  The file is the
// last word of its command line.
void hostapd_effects(SimBackend& b, const std::vector<std::string>& argv) {
    if (argv.size() < 2 || argv.back().empty() || argv.back()[0] == '-') return;
    std::string text;
    std::string host = b.map(argv.back(), true);
    if (host.empty() || !read_host_file(host, &text)) return;
    std::string phy, pending;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("interface=", 0) == 0 && phy.empty()) {
            phy = phy_of(b, line.substr(10));
            if (phy.empty()) return;
        } else if (line.rfind("bss=", 0) == 0 && !phy.empty()) {
            if (!pending.empty()) add_interface(b, phy, pending);
            pending = line.substr(4);
        } else if (line.rfind("bssid=", 0) == 0 && !pending.empty()) {
            unsigned char mac[6];
            std::string name = pending;
            pending.clear();
            add_interface(b, phy, name);
            if (parse_mac(line.substr(6), mac) && phy_of(b, name) == phy)
                put(b, net_dir(name) + "/address", mac_text(mac) + "\n");
        }
    }
    if (!pending.empty()) add_interface(b, phy, pending);
}

}  // namespace

void sim_wifi_effects(SimBackend& b, const std::vector<std::string>& argv) {
    if (!argv.empty() && base_name(argv[0]) == "hostapd") {
        hostapd_effects(b, argv);
        return;
    }
    if (argv.empty() || base_name(argv[0]) != "iw") return;
    std::vector<std::string> w(argv.begin() + 1, argv.end());
    // iw phy PHY interface add NAME type T ..., iw PHY interface add ...,
    // iw dev NAME interface add NEW type T ... (on NAME's radio).
    std::string phy;
    size_t at = 0;
    if (w.size() > 1 && w[0] == "phy") {
        phy = w[1];
        at = 2;
    } else if (w.size() > 1 && w[0] == "dev") {
        if (w.size() == 3 && w[2] == "del") {
            delete_interface(b, w[1]);
            return;
        }
        phy = phy_of(b, w[1]);
        at = 2;
    } else if (!w.empty() && phy_exists(b, w[0])) {
        phy = w[0];
        at = 1;
    } else if (w.size() == 2 && w[1] == "del") {
        delete_interface(b, w[0]);
        return;
    }
    if (phy.empty() || w.size() < at + 5) return;
    if (w[at] == "interface" && w[at + 1] == "add" && w[at + 3] == "type") add_interface(b, phy, w[at + 2]);
}

void sim_wifi_phy_removed(SimBackend& b, const std::string& phy) {
    if (!phy_exists(b, phy)) return;
    std::vector<std::string> names;
    sys_list_dir(phy_dir(phy) + "/device/net", &names);
    for (const auto& n : names) delete_interface(b, n);
}

int SimBackend::wiphy_info(const std::string& phy, WiphyInfo* out) {
    std::string text;
    if (!plausible_name(phy) || !read_host_file(sim_dir() + "/wiphy/" + phy, &text)) {
        errno = ENODEV;
        return -1;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (!parse_line(line, out)) {
            *out = WiphyInfo{};
            errno = EINVAL;
            return -1;
        }
    }
    return 0;
}

int SimBackend::nl80211_dump(int cmd, const std::string& ifname, std::vector<std::string>* replies) {
    std::string data;
    if (!plausible_name(ifname) || cmd < 0 || cmd > 255 ||
        !read_host_file(sim_dir() + "/nl80211/" + ifname + "." + std::to_string(cmd), &data)) {
        errno = ENODEV;
        return -1;
    }
    // Messages one after another, each as long as its header says (aligned
    // to 4 bytes); a header that does not fit ends the dump as an error.
    size_t pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < sizeof(nlmsghdr)) {
            errno = EPROTO;
            return -1;
        }
        nlmsghdr h;
        memcpy(&h, data.data() + pos, sizeof h);
        if (h.nlmsg_len < sizeof h || h.nlmsg_len > data.size() - pos) {
            errno = EPROTO;
            return -1;
        }
        replies->push_back(data.substr(pos, h.nlmsg_len));
        pos += NLMSG_ALIGN(h.nlmsg_len);
    }
    return 0;
}

// The older driver's private requests: the bytes the driver would hand
// out, kept in $SERVICE_SIM/.sim/wext/<ifname>.<request>.  More bytes than
// the caller's buffer holds is the driver's E2BIG.
int SimBackend::wext_private(const std::string& ifname, unsigned request, size_t size, std::string* out) {
    std::string data;
    if (!plausible_name(ifname) ||
        !read_host_file(sim_dir() + "/wext/" + ifname + "." + std::to_string(request), &data)) {
        errno = ENODEV;
        return -1;
    }
    if (size == 0 || size > 0xffff) {
        errno = EINVAL;
        return -1;
    }
    if (data.size() > size) {
        errno = E2BIG;
        return -1;
    }
    *out = std::move(data);
    return 0;
}

}  // namespace sysimpl
