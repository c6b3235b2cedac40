// Radios of the older wireless-extensions driver: base device "wifiN", its
// interfaces made with wlanconfig and tuned with iwpriv and iwconfig, the
// driver's tunables in /proc/sys/dev/wifiN; and the security LEDs
// (ses_led_control).
//
// Every command is an argument vector.  Each store value is checked before
// it becomes an argument or a tunable: numbers must be numbers in the
// setting's range, addresses MAC addresses, interface names the radio's
// own; a value that is not is logged by its key and left out (numbers fall
// back to their default).  The network name is passed as one argument after
// "--", so that no name reads as an option.
#include <cstdlib>
#include <string>
#include <vector>

#include "board.h"
#include "wireless/wireless.h"
#include "services.h"

namespace {

// Turns the stored settings of one radio into an ordered run of wlanconfig, iwpriv, iwconfig and
// ifconfig commands and writes to the driver's tunables. configure_legacy_radio sets the order:
// driver limits, creation of the interfaces, tuning, addresses, daemons, then WDS links. The
// helpers share no variables; they read the store by interface name at each call, and a few write
// back to it (hardware addresses, a minimum rate that does not fit, sfe). The rate and phy mode
// functions take the key name and the interface apart, so that one interface can be tuned from
// another's settings. start_ses_led_control stands alone and sets the LEDs from the store.
constexpr const char* kTag = "legacy";

// This board is a router, not a customer-premises station: its radios are
// never forced into station mode.
bool iscpe() { return false; }

// ---------------------------------------------------------------- checked values
// The setting as a decimal number in min..max; def (logged) when it is set
// to anything else, def when unset.
long number_of(const std::string& key, long def, long min, long max) {
    std::string v = nvram_safe_get(key);
    long n = def;
    // An empty value counts as unset and gives the default without a log line. The default is not
    // itself checked against min and max, so a caller has to pass one that fits.
    if (v.empty()) return def;
    if (!decimal_value(v, min, max, &n)) {
        kx_loginfo(kTag, "%s: %s is not a number from %ld to %ld, %ld taken\n", key.c_str(),
            log_safe(v).c_str(), min, max, def);
        return def;
    }
    return n;
}

// The text is made from the parsed number, so a command receives either a number in the range or
// the default, not the stored characters.
std::string number_text(const std::string& key, long def, long min, long max) {
    return std::to_string(number_of(key, def, min, max));
}

// A rate in Mbit/s as the driver takes it ("6", "13.5", "6.75"): digits, at
// most one point with up to two digits after it; -1 for anything else.
double rate_of(const std::string& text) {
    // Seven characters are enough for the longest form accepted, "1000.75".
    if (text.empty() || text.size() > 7) return -1;
    size_t dot = text.find('.');
    // Without a point dot is npos and substr gives the whole text, so "54" is checked as a whole
    // part alone.
    std::string whole = text.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || !valid_decimal(whole, 0, 1000)) return -1;
    // A point needs one or two digits behind it: "13." fails on the empty fraction and "6.755" on
    // its three digits.
    if (dot != std::string::npos && (frac.empty() || frac.size() > 2 || !valid_decimal(frac, 0, 99)))
        return -1;
    return strtod(text.c_str(), nullptr);
}

void tunable(const std::string& base, const char* name, long value) {
    writeproc("/proc/sys/dev/" + base + "/" + name, std::to_string(value));
}

// Decides two things that must agree: the interface is created with wlanmode sta, and daemon_for
// starts the supplicant for it instead of the hostapd setup.
bool station_like(const std::string& mode) {
    return mode == "wet" || mode == "sta" || mode == "wdssta" || mode == "wdssta_mtik";
}
// Overlaps with station_like: "wdssta" and "wdssta_mtik" are both, "wdsap" is only this one.
bool wds_mode(const std::string& mode) {
    return mode == "wdssta" || mode == "wdsap" || mode == "wdssta_mtik";
}

std::string mode_of(const std::string& ifname) { return nvram_nget("%s_mode", ifname.c_str()); }

// The radio's virtual interfaces, in list order: only its own names
// ("wlan0.1" of "wlan0"); any other is logged and passed over.
std::vector<std::string> vifs_of(const std::string& dev) {
    std::vector<std::string> out;
    std::string key = dev + "_vifs";
    for (const auto& v : split_words(nvram_safe_get(key))) {
        if (!valid_vif_name(dev, v)) {
            kx_loginfo(kTag, "%s: %s is not a virtual interface of %s, skipped\n", key.c_str(),
                log_safe(v).c_str(), dev.c_str());
            continue;
        }
        out.push_back(v);
    }
    return out;
}

// Either key can switch an interface off, its net mode or its mode. List order is kept, and
// configure_legacy_radio relies on it when it takes the first entry.
std::vector<std::string> enabled_of(const std::vector<std::string>& vifs) {
    std::vector<std::string> out;
    for (const auto& v : vifs)
        if (nvram_nget("%s_net_mode", v.c_str()) != "disabled" && mode_of(v) != "disabled") out.push_back(v);
    return out;
}

// The channel shift the driver takes for a setting in MHz.
const char* channel_shift(const std::string& ifname) {
    // The sign turns round and each 5 MHz is one step: "10" gives "-2", "-15" gives "3". The
    // comparison is by text, so any other value, such as "7", gives "0".
    std::string v = nvram_default_get(ifname + "_chanshift", "0");
    if (v == "5") return "-1";
    if (v == "10") return "-2";
    if (v == "15") return "-3";
    if (v == "-15") return "3";
    if (v == "-10") return "2";
    if (v == "-5") return "1";
    return "0";
}

void maxassoc_and_shift(const std::string& ifname) {
    eval_va("iwpriv", ifname, "maxassoc", number_text(ifname + "_maxassoc", 256, 1, 4096));
    eval_va("iwpriv", ifname, "channelshift", channel_shift(ifname));
}

// wmm 1 whenever polling is on.
std::string wmm_of(const std::string& ifname) {
    if (nvram_nget("%s_pollingmode", ifname.c_str()) == "1") return "1";
    // Polling has already returned above, so the stored wmm value counts only without it; unset
    // means 0.
    return number_text(ifname + "_wmm", 0, 0, 1);
}

// A station's channel: automatic (0) or the configured frequency.
void station_channel(const std::string& ifname) {
    // The number is a frequency in MHz despite its key: 5180 becomes "freq 5180M", while 0, unset
    // or a refused value becomes "channel 0".
    long ch = number_of(ifname + "_channel", 0, 0, 70000);
    if (ch == 0) eval_va("iwconfig", ifname, "channel", "0");
    else eval_va("iwconfig", ifname, "freq", std::to_string(ch) + "M");
}

// The network name, one argument after "--"; a name of more than 32 bytes
// is refused (the driver would cut it).
void essid(const std::string& ifname, const char* def) {
    std::string key = ifname + "_ssid";
    std::string ssid = nvram_default_get(key, def);
    // The limit counts bytes, not characters, so a name in a multi-byte encoding can be refused
    // with fewer than 32 characters. Exactly 32 bytes still pass.
    if (ssid.size() > 32) {
        kx_loginfo(
            kTag, "%s: a network name of %zu bytes is longer than 32, not set\n", key.c_str(), ssid.size());
        return;
    }
    eval_va("iwconfig", ifname, "essid", "--", ssid);
}

void hide_ssid(const std::string& ifname) {
    eval_va("iwpriv", ifname, "hide_ssid", number_text(ifname + "_closed", 0, 0, 1));
}

void inactivity(const std::string& ifname) {
    eval_va("iwpriv", ifname, "inact_tick", number_text(ifname + "_inact_tick", 15, 1, 3600));
    eval_va("iwpriv", ifname, "inact", number_text(ifname + "_inact", 300, 1, 86400));
}

void store_hwaddr(const std::string& key, const std::string& ifname) {
    std::string mac = iface_hwaddr_string(ifname);
    // When no address can be read, the value stored earlier stays as it is.
    if (!mac.empty()) nvram_set(key, mac);
}

// wlanconfig <if> create wlandev <base> wlanmode <m> [nosbeacon]
void create(const std::string& ifname, const std::string& base, const char* mode, bool nosbeacon) {
    // Two separate calls, because "nosbeacon" has to be absent when not wanted; an empty string in
    // its place would still be passed as an argument.
    if (nosbeacon) eval_va("wlanconfig", ifname, "create", "wlandev", base, "wlanmode", mode, "nosbeacon");
    else eval_va("wlanconfig", ifname, "create", "wlandev", base, "wlanmode", mode);
}

// A bridged interface joins its bridge; another gets its own address.
void address(const std::string& ifname) {
    // An unset key means bridged. The interface is brought up without an address of its own before
    // it joins the bridge.
    if (nvram_default_get(ifname + "_bridged", "1") == "1") {
        eval_va("ifconfig", ifname, "0.0.0.0", "up");
        br_add_interface(getBridge(ifname), ifname);
        return;
    }
    std::string ip = nvram_nget("%s_ipaddr", ifname.c_str());
    std::string mask = nvram_nget("%s_netmask", ifname.c_str());
    // Reached only by an interface outside a bridge. sfe is turned to 0, and MTU and queue length
    // are set, before the address is checked, so they take effect even if the address is then
    // refused.
    nvram_set("sfe", "0");
    eval_va("ifconfig", ifname, "mtu", getMTU(ifname));
    eval_va("ifconfig", ifname, "txqueuelen", getTXQ(ifname));
    // Both must be valid, since they go into one command. On refusal that command is left out, and
    // with it the "up" for this interface.
    if (!valid_ipv4(ip) || !valid_netmask(mask)) {
        kx_loginfo(kTag, "%s: no valid address and netmask, not addressed\n", ifname.c_str());
        return;
    }
    eval_va("ifconfig", ifname, ip, "netmask", mask, "up");
}

void daemon_for(const std::string& ifname) {
    if (station_like(mode_of(ifname))) {
        // supplicant_main takes writable char pointers, so name and interface are copied into
        // local strings that live until it returns. The array ends in nullptr, which the count of
        // 2 leaves out.
        std::string name = "supplicant";
        std::string arg = ifname;
        char* argv[] = {name.data(), arg.data(), nullptr};
        supplicant_main(2, argv);
    } else {
        setup_hostapd_legacy(ifname);
    }
}

// "bondings": entries "first>second"; v is the second member of one.
bool second_of_bond(const std::string& v) {
    // With an entry "bond0>wlan0.1" this is true for "wlan0.1" and false for "bond0". Entries with
    // fewer than two fields are passed over.
    for (const auto& entry : split_words(nvram_safe_get("bondings"))) {
        auto f = split_fields(entry, '>');
        if (f.size() >= 2 && f[1] == v) return true;
    }
    return false;
}

// The largest of (virtual interfaces + 1, at least 4) over the radios up
// to this one (whose interfaces are given; the earlier ones' counted
// quietly, their refusals were logged when they were set up).
long maxvaps_upto(int radio, size_t own) {
    // The extra 1 is the primary interface: 2 virtual interfaces give 3, raised to the minimum of
    // 4; 5 give 6.
    long best = static_cast<long>(own) + 1 > 4 ? static_cast<long>(own) + 1 : 4;
    for (int i = 0; i < radio; i++) {
        std::string dev = kx_sprintf("wlan%d", i);
        // Starts at 1 for the primary and counts by the same name check as vifs_of. If an earlier
        // radio has 7 valid names, n is 8 and wins over a smaller count here.
        long n = 1;
        for (const auto& v : split_words(nvram_safe_get(dev + "_vifs")))
            if (valid_vif_name(dev, v)) n++;
        if (n > best) best = n;
    }
    return best;
}

bool needs_powerfix(const std::string& dev) { return nvram_nget("%s_cardtype", dev.c_str()) == "1"; }

}  // namespace

// Applies the MAC filter of one interface, which must exist by then. maccmd 3 goes out first
// whatever the mode, then the command for the mode, then one addmac for each valid address.
void set_legacy_macfilter(const std::string& ifname) {
    eval_va("iwpriv", ifname, "maccmd", "3");
    std::string mode = nvram_nget("%s_macmode", ifname.c_str());
    const char* cmd = mode == "deny" ? "2" : mode == "allow" ? "1" : nullptr;
    // A mode other than "deny" or "allow", or none at all, ends here, and the stored address list
    // is not read.
    if (!cmd) return;
    eval_va("iwpriv", ifname, "maccmd", cmd);
    std::string key = ifname + "_maclist";
    for (const auto& mac : split_words(nvram_safe_get(key))) {
        if (!valid_mac(mac)) {
            kx_loginfo(kTag, "%s: %s is not a MAC address, skipped\n", key.c_str(), log_safe(mac).c_str());
            continue;
        }
        eval_va("iwpriv", ifname, "addmac", mac);
    }
}

// The RTS threshold and the protection mode are independent settings: "rts off" does not stop
// protmode from being set.
void set_legacy_rts(const std::string& ifname) {
    std::string prot = nvram_default_get(ifname + "_protmode", "None");
    if (nvram_default_get(ifname + "_rts", "0") == "1")
        eval_va("iwconfig", ifname, "rts", number_text(ifname + "_rtsvalue", 500, 1, 2347));
    else eval_va("iwconfig", ifname, "rts", "off");
    // Unset arrives here as "None" and, like any unknown word, gives 0.
    const char* p = prot == "CTS" ? "1" : prot == "RTS/CTS" ? "2" : "0";
    eval_va("iwpriv", ifname, "protmode", p);
}

// Reads the settings under keyname and applies them to ifname. The two differ for a WDS link,
// which takes the rates of its radio. A rate of 0 stands for "no limit" throughout, and no command
// is sent for it.
void set_legacy_rates(const std::string& keyname, const std::string& ifname) {
    std::string minkey = keyname + "_minrate";
    std::string mintext = nvram_safe_get(minkey);
    std::string maxtext = nvram_default_get(keyname + "_maxrate", "0");
    // An empty minimum is 0 and not an error; rate_of would give -1 for it and cause a log line.
    double r = mintext.empty() ? 0 : rate_of(mintext);
    double max = rate_of(maxtext);
    if (r < 0) {
        kx_loginfo(kTag, "%s: %s is not a rate, not set\n", minkey.c_str(), log_safe(mintext).c_str());
        r = 0;
    }
    if (max < 0) {
        kx_loginfo(
            kTag, "%s_maxrate: %s is not a rate, not set\n", keyname.c_str(), log_safe(maxtext).c_str());
        max = 0;
    }
    long width = number_of(keyname + "_channelbw", 20, 0, 8080);
    bool xr = nvram_nget("%s_xr", keyname.c_str()) == "1";
    // Comparing doubles with == works here because the halves in these sets have exact binary
    // forms, so "13.5" and "13.50" both match 13.5.
    auto among = [&](std::initializer_list<double> set) {
        for (double x : set)
            if (r == x) return true;
        return false;
    };
    // Rates the width cannot give.
    bool unfit = (width == 20 && !xr && among({1.5, 2, 3, 4.5, 9, 13.5, 27})) ||
                 (width == 40 && among({1.5, 2, 3, 4.5, 9, 13.5, 27})) ||
                 (width == 10 && (r > 27 || among({1.5, 2, 13.5}))) || (width == 5 && r > 13.5) ||
                 (width == 2 && r > 6.75);
    // With width 20 and xr off a minimum of 13.5 is dropped; with xr on it stays. With width 10,
    // 27 passes and 36 does not. The 0 is also stored, so the old minimum does not come back by
    // itself when the width is changed later.
    if (unfit) {
        r = 0;
        nvram_set(minkey, "0");
    }
    if (nvram_nget("%s_net_mode", keyname.c_str()) == "b-only")
        eval_va("iwconfig", ifname, "rate", "11M", "auto");
    // The driver gets the stored text, not the double, so "6.75" arrives as written. rate_of has
    // already checked its form.
    if (max > 0) eval_va("iwpriv", ifname, "maxrate", maxtext);
    if (r > 0) eval_va("iwpriv", ifname, "minrate", mintext);
}

// Sets the phy mode of ifname from the settings under keyname. xr is switched off before the mode
// changes and set again afterwards, except at width 40, where it stays off.
void set_legacy_phymode(const std::string& keyname, const std::string& ifname) {
    eval_va("iwpriv", ifname, "xr", "0");
    std::string net = nvram_default_get(keyname + "_net_mode", "mixed");
    long width = number_of(keyname + "_channelbw", 20, 0, 8080);
    const char* mode = nullptr;
    // The tests for width 40 have to come first: "g-only" gives 6 there but 3 at any other width,
    // and the later branches do not look at the width.
    if (width == 40 && net == "g-only") mode = "6";
    else if (width == 40 && net == "a-only") mode = "5";
    else if (net == "mixed") mode = "0";
    else if (net == "b-only") mode = "2";
    else if (net == "g-only" || net == "bg-mixed") mode = "3";
    else if (net == "ng-only") mode = "7";
    else if (net == "na-only") mode = "6";
    else if (net == "a-only") mode = "1";
    // A net mode that none of the branches knows leaves the driver's mode as it is.
    if (mode) eval_va("iwpriv", ifname, "mode", mode);
    if (net == "g-only") eval_va("iwpriv", ifname, "pureg", "1");
    if (width != 40) eval_va("iwpriv", ifname, "xr", nvram_nget("%s_xr", keyname.c_str()) == "1" ? "1" : "0");
    eval_va("iwpriv", ifname, "ff", nvram_nget("%s_ff", keyname.c_str()) == "1" ? "1" : "0");
}

void set_legacy_scanlist(const std::string& ifname) {
    // The list is emptied first, so that entries of an earlier run do not stay in it.
    eval_va("iwpriv", ifname, "setscanlist", "-ALL");
    std::string key = ifname + "_scanlist";
    std::string list = nvram_default_get(key, "default");
    bool any = false;
    if (list != "default") {
        for (const auto& entry : split_words(list)) {
            // Channel numbers or frequencies only: the entry follows "+".
            if (!valid_decimal(entry, 1, 70000)) {
                kx_loginfo(kTag, "%s: %s is not a channel, skipped\n", key.c_str(), log_safe(entry).c_str());
                continue;
            }
            eval_va("iwpriv", ifname, "setscanlist", "+" + entry);
            any = true;
        }
    }
    // Covers the default as well as a list in which every entry was refused; without it the
    // interface would be left with an empty scan list.
    if (!any) eval_va("iwpriv", ifname, "setscanlist", "+ALL");
}

void configure_legacy_radio(int radio) {
    const std::string dev = kx_sprintf("wlan%d", radio);
    const std::string base = kx_sprintf("wifi%d", radio);
    if (iscpe() && nvram_nmatch("ap", "wlan%d_mode", radio)) nvram_nset("sta", "wlan%d_mode", radio);
    // Returns before the first command or tunable, so a disabled radio is left as it is.
    if (nvram_nget("%s_net_mode", dev.c_str()) == "disabled") return;
    const std::string mode = mode_of(dev);
    const bool polling = nvram_nget("%s_pollingmode", dev.c_str()) == "1";

    // Both lists are needed: listed, with the disabled interfaces, sizes maxvaps, while vifs holds
    // those that are created and configured.
    const std::vector<std::string> listed = vifs_of(dev);
    const std::vector<std::string> vifs = enabled_of(listed);
    tunable(base, "pollingmode", number_of(dev + "_pollingmode", 0, 0, 1));
    // Written before the first create below. With 5 listed interfaces, 2 of them disabled, it is
    // still at least 6.
    tunable(base, "maxvaps", maxvaps_upto(radio, listed.size()));

    // The interfaces: an access point primary first, then the virtual
    // interfaces, then a primary of another kind.
    if (mode == "ap" || mode == "wdsap") create(dev, base, "ap", false);
    for (const auto& v : vifs) {
        std::string m = mode_of(v);
        if (m == "ap" || m == "wdsap") create(v, base, "ap", false);
        else if (station_like(m)) create(v, base, "sta", true);
        else create(v, base, "adhoc", true);
        // Only possible after the create, as the address is read from the interface itself.
        store_hwaddr(v + "_hwaddr", v);
    }
    if (mode != "ap" && mode != "wdsap") {
        // A station primary gets "nosbeacon" only when virtual interfaces exist beside it; an ad
        // hoc primary gets it in either case.
        if (station_like(mode)) create(dev, base, "sta", !vifs.empty());
        else create(dev, base, "adhoc", true);
    }

    // Uses the radio's settings, not those of the virtual interface, and comes before the same
    // call for the primary.
    if (!vifs.empty()) set_legacy_phymode(dev, vifs[0]);
    set_legacy_phymode(dev, dev);
    eval_va("iwpriv", dev, "bintval", number_text(dev + "_bcn", 100, 15, 65535));
    eval_va("iwpriv", dev, "dtim_period", number_text(dev + "_dtim", 2, 1, 255));
    eval_va("iwpriv", dev, "wmm", wmm_of(dev));
    eval_va("iwpriv", dev, "doth", number_text(dev + "_doth", 0, 0, 1));
    set_legacy_scanlist(dev);
    set_legacy_phymode(dev, dev);
    set_legacy_rts(dev);
    store_hwaddr(kx_sprintf("wlan%d_hwaddr", radio), dev);

    // Distance 0 (or below) asks the driver to learn the timing itself.
    long distance = number_of(kx_sprintf("wlan%d_distance", radio), 500, -1, 100000);
    // Polling overrides the stored distance: 100000 is written and dynack_count is left alone.
    // Without polling, a stored 0 gives 100000 with dynack_count 20, and 500 gives dynack_count 0
    // with distance 500.
    if (polling) {
        tunable(base, "distance", 100000);
    } else if (distance < 1) {
        tunable(base, "distance", 100000);
        tunable(base, "dynack_count", 20);
    } else {
        tunable(base, "dynack_count", 0);
        tunable(base, "distance", distance);
    }
    tunable(base, "csma", number_of(dev + "_csma", 1, 0, 1));
    tunable(base, "intmit", number_of(dev + "_intmit", -1, -1, 1));
    long immunity = number_of(dev + "_noise_immunity", 4, -1, 4);
    // -1 is accepted as a setting but not passed on; it becomes 4, the same as the default,
    // without a log line.
    tunable(base, "noise_immunity", immunity < 0 ? 4 : immunity);
    tunable(base, "ofdm_weak_det", number_of(dev + "_ofdm_weak_det", 1, 0, 1));
    if (needs_powerfix(dev)) tunable(base, "powerfix", 7);
    tunable(base, "diversity", number_of(kx_sprintf("wlan%d_diversity", radio), 0, 0, 1));
    tunable(base, "rxantenna", number_of(kx_sprintf("wlan%d_rxantenna", radio), 1, 0, 3));
    tunable(base, "txantenna", number_of(kx_sprintf("wlan%d_txantenna", radio), 1, 0, 3));

    maxassoc_and_shift(dev);
    if (wds_mode(mode)) eval_va("iwpriv", dev, "wds", "1");
    eval_va("iwpriv", dev, "wdssep", mode == "wdsap" ? "1" : "0");

    for (const auto& v : vifs) {
        std::string m = mode_of(v);
        maxassoc_and_shift(v);
        set_legacy_scanlist(v);
        set_legacy_rts(v);
        eval_va("iwpriv", v, "bgscan", "0");
        // An interface that joins others' network (ad hoc) takes its channel.
        if (!station_like(m) && m != "ap" && m != "wdsap") station_channel(v);
        essid(v, "tarvex_vap");
        hide_ssid(v);
        eval_va("iwpriv", v, "wmm", wmm_of(v));
        if (nvram_nget("%s_ap_isolate", v.c_str()) == "1") eval_va("iwpriv", v, "ap_bridge", "0");
        if (wds_mode(m)) eval_va("iwpriv", v, "wds", "1");
        eval_va("iwpriv", v, "addmtikie", "1");
        // Separation is on for a wdsap interface unless it is the second member of a bond. The
        // primary's wdssep above does not look at bonds.
        if (m == "wdsap") eval_va("iwpriv", v, "wdssep", second_of_bond(v) ? "0" : "1");
    }

    eval_va("iwpriv", dev, "addmtikie", "1");
    if (nvram_nget("%s_ap_isolate", dev.c_str()) == "1") eval_va("iwpriv", dev, "ap_bridge", "0");
    // "infra" is not station_like, so such a primary was created as ad hoc; the cell address, if
    // set, is given to it here.
    if (mode == "infra") {
        std::string key = kx_sprintf("wlan%d_cellid", radio);
        std::string cell = nvram_safe_get(key);
        if (valid_mac(cell)) eval_va("iwconfig", dev, "ap", cell);
        else if (!cell.empty())
            kx_loginfo(kTag, "%s: %s is not a MAC address, not set\n", key.c_str(), log_safe(cell).c_str());
    }
    essid(dev, "tarvex");
    hide_ssid(dev);
    eval_va("iwpriv", dev, "bgscan", "0");
    eval_va("iwpriv", dev, "shpreamble", nvram_nget("%s_preamble", dev.c_str()) == "1" ? "1" : "0");
    eval_va("iwconfig", dev, "txpower", number_text(dev + "_txpwrdbm", 16, 0, 40) + "dBm");
    set_legacy_rates(dev, dev);
    set_legacy_phymode(dev, dev);
    set_legacy_macfilter(dev);
    // Virtual interfaces get their own filter from their own keys; nothing is inherited from the
    // radio.
    for (const auto& v : vifs) set_legacy_macfilter(v);
    if (!station_like(mode) && mode != "ap" && mode != "wdsap") station_channel(dev);
    inactivity(dev);
    for (const auto& v : vifs) inactivity(v);

    // Addresses come after the wireless settings of all interfaces, and the daemons only after all
    // addresses, so that each daemon finds its interface configured.
    address(dev);
    for (const auto& v : vifs) address(v);

    daemon_for(dev);
    for (const auto& v : vifs) daemon_for(v);

    // WDS links: peers added, then the links brought up from the last.
    std::vector<std::string> links(11);
    for (int k = 1; k <= 10; k++) {
        std::string ifkey = kx_sprintf("%s_wds%d_if", dev.c_str(), k);
        std::string wif = nvram_safe_get(ifkey);
        if (wif.empty() || nvram_default_get(kx_sprintf("%s_wds%d_enable", dev.c_str(), k), "0") == "0")
            continue;
        if (!valid_ifname(wif)) {
            kx_loginfo(
                kTag, "%s: %s is not an interface name, skipped\n", ifkey.c_str(), log_safe(wif).c_str());
            continue;
        }
        std::string hwkey = kx_sprintf("%s_wds%d_hwaddr", dev.c_str(), k);
        std::string peer = nvram_safe_get(hwkey);
        if (!valid_mac(peer)) {
            kx_loginfo(kTag, "%s: %s is not a MAC address, skipped\n", hwkey.c_str(), log_safe(peer).c_str());
            continue;
        }
        eval_va("iwpriv", dev, "wds_add", peer);
        // The peer is added on the radio, but the rates go to the link's own interface, read from
        // the radio's keys.
        set_legacy_rates(dev, wif);
        links[static_cast<size_t>(k)] = wif;
    }
    for (int k = 10; k >= 1; k--)
        if (!links[static_cast<size_t>(k)].empty())
            eval_va("ifconfig", links[static_cast<size_t>(k)], "0.0.0.0", "up");

    if (mode == "infra") {
        eval_va("ifconfig", dev, "0.0.0.0", "down");
        // One second between down and up; the call blocks for that time.
        sys_usleep(1000000);
        eval_va("ifconfig", dev, "0.0.0.0", "up");
    }
}

int start_ses_led_control() {
    // Both LEDs start at 1, and only a radio found secured sets its own to 0. The result therefore
    // does not depend on an earlier run.
    led_control(17, 1);
    led_control(18, 1);
    static const char* const secure[] = {"psk", "psk2", "psk3", "owe", "psk2-sha256", "wpa", "wpa2", "wpa3",
        "wpa3-128", "wpa3-192", "wpa2-sha256"};
    auto is_secured = [](const std::string& ifname) {
        std::string key = ifname + "_akm";
        std::string akm = nvram_safe_get(key);
        // "wep" must be the whole value, while the other words are looked up in the key with
        // nvhas.
        if (akm == "wep") return true;
        for (const char* w : secure)
            if (nvhas(key, w)) return true;
        return false;
    };
    int count = getdevicecount();
    for (int i = 0; i < count; i++) {
        std::string dev = kx_sprintf("wlan%d", i);
        if (nvram_nget("%s_net_mode", dev.c_str()) == "disabled") continue;
        // Only the first two radios have an LED; from the third on led is -1 and nothing is
        // switched.
        int led = i == 0 ? 17 : i == 1 ? 18 : -1;
        std::string mode = mode_of(dev);
        // The primary counts only as an access point, so a secured station link does not switch
        // the LED. One secured virtual interface is enough, whatever its mode.
        bool secured = (mode == "ap" || mode == "wdsap") && is_secured(dev);
        for (const auto& v : vifs_of(dev))
            if (is_secured(v)) secured = true;
        if (secured && led >= 0) led_control(led, 0);
    }
    return 0;
}
