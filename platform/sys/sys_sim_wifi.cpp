// The simulation's radios: what each phy can do, read from
// $SERVICE_SIM/.sim/wiphy/<phy>, and the nl80211 replies kept in
// $SERVICE_SIM/.sim/nl80211/<ifname>.<cmd>.  Both are read only; a read is
// not recorded (it changes nothing).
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

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sstream>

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

}  // namespace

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

}  // namespace sysimpl
