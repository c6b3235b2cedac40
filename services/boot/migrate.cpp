// Settings migration (service `nvram`): brings a store written by an older
// firmware up to the current conventions.  The clean-ups run at every boot;
// the conversions run once each, guarded by the layout version nvram_ver
// (now 9), which each conversion raises in the same transaction as its
// changes, so that an interrupted conversion is done again at next boot.
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "boot/boot.h"
#include "services.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Keys that describe the state of the last run, not settings.
void reset_runtime_keys() {
    nvram_set_many({{"wan_get_dns", ""}, {"openvpn_get_dns", ""}, {"filter_id", "1"}, {"ddns_change", ""},
                       {"wan_get_domain", ""}, {"ping_ip", ""}, {"ping_times", ""}, {"filter_port", ""}},
        {"wl0_hwaddr", "action_service", "sshd_keyready"});
}

// Port forwards that an old messenger client left through UPnP are dropped,
// unless every UPnP forward is cleared anyway.
void clean_upnp() {
    if (nvram_matchi("restore_defaults", 1) || nvram_matchi("upnpcas", 1)) {
        nvram_seti("upnp_clear", 1);
    } else {
        std::vector<std::string> stale;
        for (int n = 0; n < 256; n++) {
            std::string key = kx_sprintf("forward_port%d", n);
            std::string v = nvram_safe_get(key);
            if (!v.empty() && v.find("msmsgs") != std::string::npos) stale.push_back(key);
        }
        if (!stale.empty()) nvram_set_many({}, stale);
    }
    nvram_set("upnp_wan_proto", "");
}

// Sets key to value only when it holds something else.
void replace(const std::string& key, const std::string& from, const std::string& to) {
    if (nvram_exists(key) && nvram_safe_get(key) == from) nvram_set(key, to);
}

// Rebuilds a QoS list of "|"-ended records of `fields` blank-separated
// fields.  A record one or two fields short is padded with "0" fields; the
// rebuild stops at the first record shorter still (the records before it
// are kept), so that a broken record never merges with the words of the
// next one.  Words past the last field are dropped; a last record without
// its "|" is taken when it is complete.  `dropped` tells records that are
// left out by their fourth field.
std::string rebuild_qos_list(const std::string& list, int fields, bool (*dropped)(const std::string&)) {
    std::string out;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t bar = list.find('|', pos);
        auto words = split_words(list.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        int n = static_cast<int>(words.size());
        if (bar == std::string::npos ? n < fields : n < fields - 2) break;
        words.resize(static_cast<size_t>(fields), "0");
        if (!dropped || !dropped(words[3])) {
            if (!out.empty()) out += ' ';
            for (const auto& w : words) out += w + ' ';
            out += '|';
        }
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return out;
}

bool daemon_record(const std::string& name) { return name == "hostapd" || name == "pppd"; }

void normalise_qos() {
    for (int i = 1; i <= 4; i++) replace(kx_sprintf("svqos_port%dbw", i), "full", "FULL");

    std::string aqd = nvram_safe_get("svqos_aqd");
    if (aqd != "codel" && aqd != "fq_codel" && aqd != "pie" && aqd != "sfq") nvram_set("svqos_aqd", "sfq");

    std::string macs = nvram_safe_get("svqos_macs");
    if (!macs.empty()) {
        std::string rebuilt = rebuild_qos_list(macs, 6, daemon_record);
        if (rebuilt != macs) nvram_set("svqos_macs", rebuilt);
    }
    std::string ips = nvram_safe_get("svqos_ips");
    if (!ips.empty()) {
        std::string rebuilt = rebuild_qos_list(ips, 5, nullptr);
        if (rebuilt != ips) nvram_set("svqos_ips", rebuilt);
    }
}

// ---------------------------------------------------------------- layout 5

// "ath<digit>..." names of the old radio driver become "wlan<digit>...".
bool old_radio_word(const std::string& w) { return w.size() > 3 && startswith(w, "ath") && digit(w[3]); }

std::string renamed_key(const std::string& name) {
    if (old_radio_word(name)) return "wlan" + name.substr(3);
    if (name.size() > 7 && startswith(name, "bat_ath") && digit(name[7])) return "bat_wlan" + name.substr(7);
    return name;
}

// The value with each old radio word renamed, words joined by one blank;
// *changed tells whether any word was renamed.
std::string renamed_value(const std::string& value, bool* changed) {
    std::string out;
    *changed = false;
    for (const auto& w : split_words(value, " ")) {
        if (!out.empty()) out += ' ';
        if (old_radio_word(w)) {
            out += "wlan" + w.substr(3);
            *changed = true;
        } else {
            out += w;
        }
    }
    return out;
}

// An interface field of a list entry: "ath..." becomes "wlan...".
std::string renamed_iface(const std::string& field) {
    return startswith(field, "ath") ? "wlan" + field.substr(3) : field;
}

struct ListFormat {
    const char* key;
    int fields;                // fields written
    int iface;                 // the field holding an interface name
    char separator;            // between fields
    const char* defaults[10];  // for fields the old entry lacks (null: "")
    bool trailing;             // an empty field at the end
};

const ListFormat list_formats[] = {
    {"bridgesif", 6, 1, '>', {nullptr, nullptr, nullptr, "0", "1", "100"}, false},
    {"vlan_tags", 3, 0, '>', {}, false},
    {"static_route", 5, 4, ':', {}, true},
    {"mdhcpd", 5, 0, '>', {}, false},
    {"olsrd_interfaces", 10, 0, '>', {}, false},
};

std::string rewrite_list(const std::string& list, const ListFormat& fmt) {
    std::string out;
    for (const auto& entry : split_words(list, " ")) {
        std::string line;
        for (int n = 0; n < fmt.fields; n++) {
            std::string field;
            if (!getentrybyidx(&field, entry, n)) field = fmt.defaults[n] ? fmt.defaults[n] : "";
            if (n == fmt.iface) field = renamed_iface(field);
            if (n) line += fmt.separator;
            line += field;
        }
        if (fmt.trailing) line += fmt.separator;
        if (!out.empty()) out += ' ';
        out += line;
    }
    return out;
}

// Layout 4 to 5: the radios were renamed from ath<N> to wlan<N> (in key
// names and in values), and the interface lists got their current formats.
// Returns false when the store could not be read (the version stays, so the
// next boot tries again).
bool migrate_to_5() {
    auto all = nvram_getall();
    if (all.empty()) {
        kx_loginfo("nvram", "the store could not be read; layout conversion left for the next boot\n");
        return false;
    }
    std::map<std::string, std::string> store(all.begin(), all.end());
    std::map<std::string, std::string> changes;  // new values by key
    std::vector<std::string> removed;
    for (const auto& [name, value] : all) {
        std::string to = renamed_key(name);
        bool words_changed = false;
        std::string v = renamed_value(value, &words_changed);
        if (to == name && !words_changed) continue;
        if (to != name) {
            removed.push_back(name);
            store.erase(name);
        }
        store[to] = v;
        changes[to] = v;
    }
    for (const auto& fmt : list_formats) {
        auto it = store.find(fmt.key);
        if (it == store.end() || it->second.empty()) continue;
        changes[fmt.key] = rewrite_list(it->second, fmt);
    }
    changes["nvram_ver"] = "5";
    changes["block_multicast"] = "1";

    // A renamed key may take the name of another key that was renamed away.
    std::vector<std::string> unset;
    for (const auto& k : removed)
        if (!changes.count(k)) unset.push_back(k);
    Pairs set(changes.begin(), changes.end());
    if (nvram_set_many(set, unset) != 0) return false;
    nvram_async_commit();
    return true;
}

// Layout 5 to 6: switch port flags moved from 16..31 to 16000..31000 (and
// 18 to 21 changed places).
void migrate_to_6() {
    Pairs set{{"nvram_ver", "6"}, {"portvlan_count", "16"}};
    for (int port = 0; port <= 6; port++) {
        std::string key = kx_sprintf("port%dvlans", port);
        if (!nvram_exists(key)) continue;
        std::string out;
        for (const auto& w : split_words(nvram_safe_get(key), " ")) {
            int v = atoi(w.c_str());
            if (v >= 16 && v <= 31) {
                if (v == 21) v = 18;
                else if (v >= 18 && v <= 20) v++;
                v *= 1000;
            }
            out = out.empty() ? std::to_string(v) : out + " " + std::to_string(v);
        }
        set.emplace_back(key, out);
    }
    set.emplace_back("portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    nvram_set_many(set);
}

}  // namespace

int start_nvram() {
    reset_runtime_keys();
    clean_upnp();

    if (check_hw_type() == 6) nvram_set_many({{"opo", "0"}, {"ag0", "0"}});

    nvram_set_many(
        {}, {"filter_services0", "filter_services1", "filter_services2", "filter_services3",
                "filter_services4", "filter_services5", "filter_services6", "filter_services7", "3gcontrol",
                "3gdata", "wan_3g_mode", "wan_3g_signal", "wan_3g_status", "wan_3g_imsi"});

    for (const char* key : {"openvpn_lzo", "openvpncl_lzo"}) {
        replace(key, "0", "no");
        replace(key, "1", "adaptive");
    }

    nvram_set_many({{"auth_time", "0"}, {"dist_type", "std"}}, {"vdsl_state", "fromvdsl", "do_reboot"});

    if (nvram_safe_get("hopseq").empty() || nvram_safe_get("hopdwell").empty())
        nvram_set_many({{"hopdwell", "1000"}, {"hopseq", "0"}});

    nvram_safe_unset("lasthour");

    normalise_qos();

    if (nvram_geti("nvram_ver") <= 4 && !migrate_to_5()) return 0;
    if (nvram_geti("nvram_ver") <= 5) migrate_to_6();
    if (nvram_geti("nvram_ver") <= 6) nvram_set_many({{"nvram_ver", "7"}, {"wifi_display", "wlan0"}});
    if (nvram_geti("nvram_ver") <= 8) nvram_set("nvram_ver", "9");
    return 0;
}
