// One mac80211 radio made ready for its daemons: the driver's tuning values
// (debugfs), the antenna masks, the primary interface in the type its mode
// needs, distance, power saving, RTS and frame compression, and the daemon
// files of the primary and its virtual interfaces.  The daemons themselves
// start in supervise.cpp.
//
// Every value of the store that reaches iw, iwconfig or a debugfs file is
// checked first: numbers as numbers in their range (a bad one is logged and
// its default taken), interface names as names; every program runs from an
// argument vector.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "wireless/wireless.h"
#include "services.h"

namespace {

const char kTag[] = "wireless";

// A number of the store in min..max; a value that is set but no such
// number is logged and def taken.
long number_or(const std::string& key, long min, long max, long def) {
    std::string v = nvram_safe_get(key);
    long n = def;
    if (v.empty()) return def;
    if (!decimal_value(v, min, max, &n)) {
        kx_loginfo(kTag, "%s %s: not a number from %ld to %ld, %ld taken", key.c_str(), log_safe(v).c_str(),
            min, max, def);
        return def;
    }
    return n;
}

// A network name that can stand as one argument of iw: 1 to 32 bytes,
// no control bytes.
bool usable_ssid(const std::string& key, const std::string& ssid) {
    bool ok = !ssid.empty() && ssid.size() <= 32;
    for (unsigned char c : ssid)
        if (c < 0x20 || c == 0x7f) ok = false;
    if (!ok) kx_loginfo(kTag, "%s %s: not a usable network name", key.c_str(), log_safe(ssid).c_str());
    return ok;
}

bool station_like(const std::string& mode) {
    for (const char* m : {"sta", "wdssta", "wdssta_mtik", "wet", "infra", "mesh", "tdma"})
        if (mode == m) return true;
    return false;
}

// The key management of an interface holds a pre-shared key mode.
bool psk_akm(const std::string& ifname) {
    std::string akm = nvram_nget("%s_akm", ifname.c_str());
    for (const auto& w : split_words(akm))
        if (w == "psk" || w == "psk2" || w == "psk3") return true;
    return false;
}

void debugfs(const std::string& path, const std::string& value) {
    // A driver that is not there has no file; that is no fault.
    sys_write_file(path, value);
}

// iw ... add NAME type mp [mesh_id SSID]: a mesh secured by a key takes its
// identity from the supplicant.
void add_mesh_interface(const std::string& phy, const std::string& ifname) {
    std::string key = ifname + "_ssid";
    std::string ssid = nvram_safe_get(key);
    if (psk_akm(ifname) || !usable_ssid(key, ssid))
        eval_va("iw", "phy", phy, "interface", "add", ifname, "type", "mp");
    else eval_va("iw", "phy", phy, "interface", "add", ifname, "type", "mp", "mesh_id", ssid);
}

// The frequency words of a join: the channel, the channel type and, for a
// width above 40 MHz, the centre frequency.  false when the channel is no
// frequency.
bool frequency_words(const std::string& dev, std::vector<std::string>* words) {
    std::string key = dev + "_channel";
    std::string v = nvram_safe_get(key);
    long channel = 0;
    if (v.empty() || v == "0") return false;  // automatic: nothing to join on
    if (!decimal_value(v, 2000, 75000, &channel)) {
        kx_loginfo(kTag, "%s %s: not a frequency in MHz, no channel set", key.c_str(), log_safe(v).c_str());
        return false;
    }
    std::string ht = gethtmode(dev);
    words->push_back(std::to_string(channel));
    words->push_back(ht);
    if (ht == "NOHT" || startswith(ht, "HT")) return true;
    int dir = 0, off = 0;
    long centre = channel;
    if (get_channeloffset(dev, &dir, &off)) centre = channel + 5L * dir * off;
    words->push_back(std::to_string(centre));
    return true;
}

void set_compression(const std::string& ifname) {
    static const char* const algorithms[] = {nullptr, "lzo", "lzma", "lz4", "zstd"};
    long fc = number_or(ifname + "_fc", 0, 4, 0);
    long th = number_or(ifname + "_fc_th", 1, 65535, 512);
    if (fc >= 1) eval_va("iw", "dev", ifname, "set", "compr", algorithms[fc], std::to_string(th));
    else eval_va("iw", "dev", ifname, "set", "compr", "off");
}

void set_antennas(int radio, int phy) {
    unsigned rx_avail = mac80211_get_avail_rx_antenna(phy);
    unsigned tx_avail = mac80211_get_avail_tx_antenna(phy);
    std::string rxkey = kx_sprintf("wlan%d_rxantenna", radio);
    std::string txkey = kx_sprintf("wlan%d_txantenna", radio);
    long rx = rx_avail, tx = tx_avail;
    bool clamped = false;
    if (!nvram_safe_get(rxkey).empty() && !nvram_safe_get(txkey).empty()) {
        rx = number_or(rxkey, 1, 255, rx_avail);
        tx = number_or(txkey, 1, 255, tx_avail);
        if (rx > static_cast<long>(rx_avail) || tx > static_cast<long>(tx_avail)) clamped = true;
        if (rx > static_cast<long>(rx_avail)) rx = rx_avail;
        if (tx > static_cast<long>(tx_avail)) tx = tx_avail;
    }
    if (clamped) {
        nvram_set(rxkey, std::to_string(rx));
        nvram_set(txkey, std::to_string(tx));
    }
    if (rx == 0 || tx == 0) {
        kx_loginfo(kTag, "phy%d: antennas unknown, left as they are", phy);
        return;
    }
    mac80211_set_antennas(phy, static_cast<unsigned>(tx), static_cast<unsigned>(rx));
}

// The primary interface in the type of its mode; true when it was made as
// an ad-hoc (IBSS) interface.
bool create_primary(const std::string& phy, const std::string& dev, const std::string& mode) {
    if (mode == "ap" || mode == "wdsap" || mode == "sta" || mode == "wet") {
        eval_va("iw", "phy", phy, "interface", "add", dev, "type", "managed");
        return false;
    }
    if (mode == "wdssta" || mode == "wdssta_mtik") {
        eval_va("iw", "phy", phy, "interface", "add", dev, "type", "managed", "4addr", "on", "mtikwds",
            mode == "wdssta" ? "off" : "on");
        return false;
    }
    std::vector<std::string> freq;
    if (mode == "mesh") {
        add_mesh_interface(phy, dev);
        if (frequency_words(dev, &freq)) {
            std::vector<std::string> argv = {"iw", "dev", dev, "set", "freq"};
            argv.insert(argv.end(), freq.begin(), freq.end());
            eval_argv(argv);
        }
        return false;
    }
    eval_va("iw", "phy", phy, "interface", "add", dev, "type", "ibss");
    eval_va("ifconfig", dev, "up");
    std::string key = dev + "_ssid";
    std::string ssid = nvram_safe_get(key);
    if (usable_ssid(key, ssid) && frequency_words(dev, &freq)) {
        std::vector<std::string> argv = {"iw", "dev", dev, "ibss", "join", ssid};
        argv.insert(argv.end(), freq.begin(), freq.end());
        eval_argv(argv);
    }
    return true;
}

void clone_station_address(const std::string& dev, const std::string& mode) {
    if (!nvram_matchi("mac_clone_enable", 1)) return;
    const char* key = mode == "sta" ? "def_hwaddr" : "def_whwaddr";
    std::string mac = nvram_safe_get(key);
    if (mac.empty() || mac == "00:00:00:00:00:00") return;
    if (!valid_mac(mac)) {
        kx_loginfo(kTag, "%s %s: not a MAC address, not cloned", key, log_safe(mac).c_str());
        return;
    }
    set_hwaddr(dev, mac);
}

}  // namespace

void configure_single_ath9k(int radio) {
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start configure_single_ath9k");
    int p = get_ath9k_phy_idx(radio);
    fprintf(stderr, "ath9k configure_single: phy%d wlan%d\n", p, radio);
    const std::string dev = kx_sprintf("wlan%d", radio);
    const std::string phy = kx_sprintf("phy%d", p);
    const char* d = dev.c_str();
    if (nvram_default_get(dev + "_net_mode", "mixed") == "disabled") return;
    const std::string dbg = "/sys/kernel/debug/ieee80211/" + phy;

    if (has_airtime_fairness(dev))
        debugfs(dbg + "/airtime_flags", nvram_default_matchi(dev + "_atf", 1, 1) ? "3" : "0");

    // ath9k's own narrow widths: 5 and 10 MHz stay, anything wider is 20.
    std::string bw = nvram_nget("%s_channelbw", d);
    long width = bw == "80+80" ? 8080 : number_or(dev + "_channelbw", 0, 8080, 0);
    if (width > 20) width = 20;
    if (width < 2) width = 2;
    debugfs(dbg + "/ath9k/chanbw", std::to_string(width));

    std::string qam = nvram_nmatch("1", "%s_turbo_qam", d) ? "1" : "0";
    for (const char* drv : {"/ath10k", "/mt76", "/brcmfmac", ""}) debugfs(dbg + drv + "/turboqam", qam);

    if (is_ath9k(dev)) debugfs(dbg + "/ath9k/ani", std::to_string(number_or(dev + "_intmit", 0, 1, 1)));

    set_antennas(radio, p);

    std::string mode = nvram_default_get(dev + "_mode", "ap");
    bool adhoc = create_primary(phy, dev, mode);

    std::string mac = iface_hwaddr_string(dev);
    if (!mac.empty() && nvram_nget("wlan%d_hwaddr", radio).empty())
        nvram_set(kx_sprintf("wlan%d_hwaddr", radio), mac);

    long distance = number_or(kx_sprintf("wlan%d_distance", radio), -1000000, 114750, 500);
    eval_va(
        "iw", "phy", phy, "set", "distance", distance < 1 ? std::string("auto") : std::to_string(distance));
    eval_va("iw", "dev", dev, "set", "power_save", "off");
    setRTS(dev);

    HostapdConfig conf;
    conf.primary = dev;
    bool station_primary = station_like(mode);
    if (!station_primary) {
        write_hostapd_bss(&conf, true, 0);
    } else {
        clone_station_address(dev, mode);
        write_supplicant_config(dev, adhoc);
    }

    // The virtual interfaces keep their place in the list: a disabled or
    // refused entry still counts, so wlan0.3 stays at position 3.
    for (const auto& [v, position] : radio_vifs(dev)) {
        std::string vmode = nvram_nget("%s_mode", v.c_str());
        if (vmode == "disabled") continue;
        if (vmode == "mesh") {
            add_mesh_interface(phy, v);
            write_supplicant_config(v, false);
        } else {
            // The first access point of a station radio needs its own
            // interface and becomes the main BSS of a new file.
            if (station_primary) eval_va("iw", "phy", phy, "interface", "add", v, "type", "managed");
            write_hostapd_bss(&conf, station_primary, position);
        }
        set_compression(v);
        setRTS(v);
        station_primary = false;
    }
    if (!conf.text.empty()) save_hostapd_config(conf);
    set_compression(dev);
}

const char* gethtmode(const std::string& ifname) {
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start gethtmode");
    const char* i = ifname.c_str();
    std::string bw = nvram_nget("%s_channelbw", i);
    int width = bw == "40" || bw == "2040" ? 40
                : bw == "5"                ? 5
                : bw == "10"               ? 10
                : bw == "80"               ? 80
                : bw == "160"              ? 160
                : bw == "80+80"            ? 8080
                                           : 20;
    std::string net = nvram_nget("%s_net_mode", i);
    bool n_mode = false;
    for (const char* m : {"ng-only", "na-only", "n2-only", "n5-only", "ac-only", "acn-mixed", "mixed"})
        if (net == m) n_mode = true;
    const char* ht = "HT20";
    if (!n_mode || nvram_nmatch("wep", "%s_akm", i)) ht = "NOHT";
    else if (width == 160) ht = "160MHz";
    else if (width == 8080) ht = "80+80MHz";
    else if (width == 80) ht = "80MHz";
    else if (width == 40) {
        std::string sb = nvram_default_get(ifname + "_nctrlsb", "luu");
        ht = sb == "ull" || sb == "upper" ? "HT40+" : "HT40-";
    }
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: leave gethtmode");
    return ht;
}

void setRTS(const std::string& ifname) {
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start setRTS");
    const char* i = ifname.c_str();
    if (nvram_nget("%s_protmode", i).empty()) nvram_set(ifname + "_protmode", "None");
    if (nvram_nget("%s_rts", i).empty()) nvram_set(ifname + "_rts", "0");
    if (nvram_nget("%s_rtsvalue", i).empty()) nvram_set(ifname + "_rtsvalue", "500");
    if (nvram_nmatch("1", "%s_rts", i))
        eval_va("iwconfig", ifname, "rts", std::to_string(number_or(ifname + "_rtsvalue", 0, 2347, 500)));
    else eval_va("iwconfig", ifname, "rts", "off");
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: leave setRTS");
}

std::string iface_hwaddr_string(const std::string& ifname) {
    unsigned char mac[6];
    if (!wl_hwaddr(ifname, mac)) return "";
    return ether_etoa(mac);
}
