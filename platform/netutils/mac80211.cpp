// What the radios can do: capabilities, channels and their positions, the
// capability flags hostapd takes, regulatory names.  Everything is derived
// from sys_wiphy_info(), so the same answers come live and in simulation.
#include "netutils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "nvram.h"
#include "shutils.h"
#include "sys.h"

namespace {

// The phy numbers of /sys/class/ieee80211, ascending.
std::vector<int> phy_numbers() {
    std::vector<std::string> names;
    std::vector<int> nums;
    if (sys_list_dir("/sys/class/ieee80211", &names) < 0) return nums;
    for (const auto& n : names) {
        long v = 0;
        // The number is parsed rather than compared as text, so that phy10 sorts after phy2. Names
        // without a number from 0 to 999 are passed over.
        if (n.size() > 3 && startswith(n, "phy") && decimal_value(n.substr(3), 0, 999, &v))
            nums.push_back(static_cast<int>(v));
    }
    std::sort(nums.begin(), nums.end());
    return nums;
}

// The result points into w and is valid only as long as w lives and its bands are unchanged.
// nullptr means that the radio lacks the band.
const WifiBand* band_of(const WiphyInfo& w, int band) {
    for (const auto& b : w.bands)
        if (b.band == band) return &b;
    return nullptr;
}

// An interface that is no radio, or whose radio cannot be queried, has no band at all.
bool has_band(const std::string& ifname, int band) {
    WiphyInfo w;
    return wifi_caps(ifname, &w) && band_of(w, band) != nullptr;
}

// A channel an access point may use: there, not disabled.
const WifiChannel* usable(const WiphyInfo& w, int freq) {
    // Searched by frequency, since channel numbers repeat between bands. The pointer returned
    // belongs to w.
    for (const auto& b : w.bands)
        for (const auto& c : b.channels)
            if (c.freq == freq && !c.disabled) return &c;
    return nullptr;
}

// The 5 GHz blocks of 80 and 160 MHz, by their lowest channel.
const int blocks80[] = {36, 52, 100, 116, 132, 149};
// A 160 MHz block is eight channels, 28 numbers from first to last: 36 to 64, 100 to 128, 149 to
// 177.
const int blocks160[] = {36, 100, 149};

// For channel chan and a width of 40, 80 or 160 MHz: the lowest channel of
// its block; false when the channel is in no block of that width.
bool block_start(int chan, int freq, int width, int* start) {
    // Numbers in this band are 5 MHz apart, so the partner 20 MHz away is 4 numbers off: channel 6
    // pairs with 10 (start 6), channel 11 with 7 (start 7).
    if (freq < 4000) {
        // 2.4 GHz: 40 MHz only, the pair above when it fits, else below.
        if (width != 40 || chan < 1 || chan > 13) return false;
        *start = chan <= 7 ? chan : chan - 4;
        return true;
    }
    if (width == 40) {
        // Pairs begin every 8 numbers from 36: for 48, (48 - 36) % 8 is 4, so the start is 44; for
        // 44 it is 0 and the start stays 44.
        if (chan >= 36 && chan <= 144 && (chan - 36) % 4 == 0) {
            *start = chan - (chan - 36) % 8;
            return true;
        }
        // A grid of its own, because 149 does not lie on the steps of 4 from 36. Channel 161 gives
        // 157.
        if (chan >= 149 && chan <= 173 && (chan - 149) % 4 == 0) {
            *start = chan - (chan - 149) % 8;
            return true;
        }
        return false;
    }
    // Widths other than 80 are looked up as 160, so callers must pass only 40, 80 or 160 in this
    // band.
    const int* list = width == 80 ? blocks80 : blocks160;
    size_t n = width == 80 ? std::size(blocks80) : std::size(blocks160);
    // The distance from a block's first to its last channel: 3 steps of 4 for 80 MHz, 7 steps of 4
    // for 160 MHz.
    int span = width == 80 ? 12 : 28;
    for (size_t i = 0; i < n; i++)
        if (chan >= list[i] && chan <= list[i] + span && (chan - list[i]) % 4 == 0) {
            *start = list[i];
            return true;
        }
    return false;
}

// The number of 20 MHz channels in a block: 2, 4 or 8.
int block_members(int width) { return width / 20; }

// The channel's offset from its block's centre, in channel numbers.
bool centre_offset(int chan, int freq, int width, int* delta) {
    int start = 0;
    if (!block_start(chan, freq, width, &start)) return false;
    int members = block_members(width);
    int step = 4;
    // Channel 36 at 80 MHz: the start is 36, twice the centre is 72 + 12 = 84, and (72 - 84) / 2
    // gives -6. Channel 48 gives +6. Both terms are even, so the halving is exact.
    int centre2 = 2 * start + (members - 1) * step;  // twice the centre
    *delta = 2 * chan - centre2;                     // twice the offset
    *delta /= 2;
    return true;
}

// One bit per place in a 160 MHz block, lowest channel first. Narrower blocks use the middle bits:
// 40 MHz gives bits 3 and 4, 80 MHz bits 2 to 5. Channel 36 at 80 MHz has offset -6, so bit 2,
// value 4. An offset not in the table gives 0.
unsigned position_flag(int delta) {
    static const int offsets[] = {-14, -10, -6, -2, 2, 6, 10, 14};
    for (int i = 0; i < 8; i++)
        if (offsets[i] == delta) return 1u << i;
    return 0;
}

// The whole block of a channel is usable.
bool block_usable(const WiphyInfo& w, int chan, int freq, int width) {
    // A single channel needs no block, only itself.
    if (width <= 20) return usable(w, freq) != nullptr;
    int start = 0;
    if (!block_start(chan, freq, width, &start)) return false;
    // Frequency of the block's lowest channel: channel 44 at 5220 MHz in the 80 MHz block from 36
    // gives 5220 - 8 * 5 = 5180. The members follow at 20 MHz steps up to 5240.
    int base = freq - (chan - start) * 5;
    for (int i = 0; i < block_members(width); i++)
        if (!usable(w, base + i * 20)) return false;
    return true;
}

// Every channel of the block needs neither radar detection nor a peer.
bool block_free(const WiphyInfo& w, int freq, int width) {
    int chan = ieee80211_mhz2ieee(freq);
    // These defaults describe a 20 MHz channel as a block of one, so the loop below serves every
    // width.
    int start = chan, members = 1;
    if (width > 20) {
        if (!block_start(chan, freq, width, &start)) return false;
        members = block_members(width);
    }
    int base = freq - (chan - start) * 5;
    for (int i = 0; i < members; i++) {
        const WifiChannel* c = usable(w, base + i * 20);
        // One unsuitable member rules out the whole block, because the access point would transmit
        // on all of it.
        if (!c || c->no_ir || c->radar) return false;
    }
    return true;
}

// "80+80" counts as 80, the width of each of its two segments. A missing or unknown setting falls
// back to 20, which needs no neighbouring channels.
int width_of(const std::string& ifname) {
    std::string bw = nvram_nget("%s_channelbw", ifname.c_str());
    if (bw == "40" || bw == "2040") return 40;
    if (bw == "80" || bw == "80+80") return 80;
    if (bw == "160") return 160;
    return 20;
}

// The band an interface's net mode asks for: 2, 5, or 0 for either.
int mode_band(const std::string& ifname) {
    // An unset mode reads as "mixed", which like other unlisted modes leaves the band open.
    std::string mode = nvram_default_get(kx_sprintf("%s_net_mode", ifname.c_str()), "mixed");
    if (mode == "na-only" || mode == "a-only" || mode == "ac-only" || mode == "acn-mixed" ||
        mode == "n5-only")
        return 5;
    if (mode == "ng-only" || mode == "b-only" || mode == "g-only" || mode == "bg-mixed" || mode == "n2-only")
        return 2;
    return 0;
}

void flag(std::string* out, bool on, const char* text) {
    if (on) *out += text;
}

}  // namespace

// Radio n is the n-th phy in ascending order, not phy n: with phy1 and phy3 present, radio 1 is
// phy 3. An index out of range comes back unchanged, so the query for that phy is left to fail by
// itself.
int get_ath9k_phy_idx(int radio) {
    std::vector<int> nums = phy_numbers();
    if (radio >= 0 && static_cast<size_t>(radio) < nums.size()) return nums[radio];
    return radio;
}

// "wlan1" and "wlan1.2" both belong to radio 1. Other prefixes, and a malformed number before or
// after the dot, give -1.
int wifi_radio_of(const std::string& ifname) {
    if (ifname.size() < 5 || !startswith(ifname, "wlan")) return -1;
    std::string rest = ifname.substr(4);
    size_t dot = rest.find('.');
    long n = 0;
    // Without a dot the substr length is npos, which takes the whole rest.
    if (!decimal_value(rest.substr(0, dot), 0, 99, &n)) return -1;
    if (dot != std::string::npos && !valid_decimal(rest.substr(dot + 1), 0, 99)) return -1;
    return static_cast<int>(n);
}

// The way from an interface name to its radio's capabilities; a virtual interface gets those of
// its radio. The has_ functions read false here as "does not have it", so a failed query looks
// like a missing feature.
bool wifi_caps(const std::string& ifname, WiphyInfo* out) {
    int radio = wifi_radio_of(ifname);
    if (radio < 0) return false;
    return sys_wiphy_info(kx_sprintf("phy%d", get_ath9k_phy_idx(radio)), out) == 0;
}

bool has_airtime_fairness(const std::string& ifname) {
    WiphyInfo w;
    return wifi_caps(ifname, &w) && w.airtime_fairness;
}

bool is_ath9k(const std::string& ifname) {
    WiphyInfo w;
    return wifi_caps(ifname, &w) && w.driver == "ath9k";
}

bool has_ac(const std::string& ifname) {
    WiphyInfo w;
    if (!wifi_caps(ifname, &w)) return false;
    // VHT counts only on the 5 GHz band here; has_qam256 asks the same of the 2.4 GHz band.
    const WifiBand* b = band_of(w, 5);
    return b && b->vht;
}

bool has_2ghz(const std::string& ifname) { return has_band(ifname, 2); }
bool has_5ghz(const std::string& ifname) { return has_band(ifname, 5); }

bool has_static_smps(const std::string& ifname) {
    WiphyInfo w;
    return wifi_caps(ifname, &w) && w.static_smps;
}

bool has_dynamic_smps(const std::string& ifname) {
    WiphyInfo w;
    return wifi_caps(ifname, &w) && w.dynamic_smps;
}

bool has_beacon_limit(const std::string& ifname) {
    WiphyInfo w;
    // The driver's smallest common divisor for beacon intervals; 0 means that it states no such
    // limit.
    return wifi_caps(ifname, &w) && w.beacon_int_min_gcd > 0;
}

bool has_qam256(const std::string& ifname) {
    WiphyInfo w;
    if (!wifi_caps(ifname, &w)) return false;
    // 256-QAM comes with VHT rates, so VHT on the 2.4 GHz band is the sign for it.
    const WifiBand* b = band_of(w, 2);
    return b && b->vht;
}

bool has_uapsd(const std::string& ifname) {
    WiphyInfo w;
    return wifi_caps(ifname, &w) && w.ap_uapsd;
}

// Takes the phy number itself, not the radio index, so a caller with a radio goes through
// get_ath9k_phy_idx first. A failed query gives 0.
unsigned mac80211_get_avail_tx_antenna(int phy) {
    WiphyInfo w;
    return sys_wiphy_info(kx_sprintf("phy%d", phy), &w) == 0 ? w.avail_tx_antennas : 0;
}

unsigned mac80211_get_avail_rx_antenna(int phy) {
    WiphyInfo w;
    return sys_wiphy_info(kx_sprintf("phy%d", phy), &w) == 0 ? w.avail_rx_antennas : 0;
}

// tx and rx are antenna masks, one bit per antenna, passed to iw in decimal.
int mac80211_set_antennas(int phy, unsigned tx, unsigned rx) {
    return eval_va(
        "iw", "phy", kx_sprintf("phy%d", phy), "set", "antenna", std::to_string(tx), std::to_string(rx));
}

int ieee80211_mhz2ieee(int freq) {
    // Channel 14 lies off the 5 MHz grid: the formula below would make it 15.
    if (freq == 2484) return 14;
    if (freq >= 2407 && freq < 2484) return (freq - 2407) / 5;
    if (freq >= 4910 && freq <= 4980) return (freq - 4000) / 5;
    if (freq > 5000 && freq < 5900) return (freq - 5000) / 5;
    // 6 GHz numbering starts again at 1 (5955 gives 1), so a channel number alone does not tell
    // the band and helpers take the frequency too. Unknown frequencies end at 0.
    if (freq >= 5955 && freq <= 7115) return (freq - 5950) / 5;
    if (freq >= 58320 && freq <= 70200) return (freq - 56160) / 2160;
    return 0;
}

// Gives the side and distance of the block's centre through dir and off, and the side of the
// secondary channel as the result. 5180 MHz at 80 MHz gives dir 1, off 6 and "HT40+". dir must not
// be null; off may be.
const char* get_channeloffset(const std::string& ifname, int* dir, int* off) {
    long freq = 0;
    // The setting holds a frequency in MHz, not a channel number. Unset or 0 means that no channel
    // is fixed, and there is no offset to give.
    if (!decimal_value(nvram_nget("%s_channel", ifname.c_str()), 1, 100000, &freq)) return nullptr;
    int chan = ieee80211_mhz2ieee(static_cast<int>(freq));
    int width = width_of(ifname);
    // An offset exists only from 40 MHz up, so a 20 MHz setting is answered as for 40.
    if (width < 40) width = 40;
    if (freq < 4000) width = 40;
    int delta = 0;
    // Channel 132 at 160 MHz is such a case: the blocks end at 128 and start again at 149.
    if (!centre_offset(chan, static_cast<int>(freq), width, &delta)) {
        // A channel outside every block of that width: its 40 MHz pair.
        if (!centre_offset(chan, static_cast<int>(freq), 40, &delta)) return nullptr;
        width = 40;
    }
    *dir = delta < 0 ? 1 : -1;
    if (off) *off = std::abs(delta);
    // Within the 40 MHz pair: the lower channel has its secondary above.
    int pair = 0;
    // Worked out anew because the two sides can differ: channel 40 at 80 MHz lies below the
    // block's centre (-2, so dir 1) but is the upper one of the pair 36 and 40, hence "HT40-".
    if (!centre_offset(chan, static_cast<int>(freq), 40, &pair)) return nullptr;
    return pair < 0 ? "HT40+" : "HT40-";
}

std::vector<WifiChannelPos> mac80211_get_channels_simple(
    const std::string& ifname, const std::string& country, int max_bw, int filter) {
    (void)country;  // the kernel's channel flags already follow the domain set
    (void)filter;   // every kind of channel is listed
    std::vector<WifiChannelPos> out;
    WiphyInfo w;
    if (!wifi_caps(ifname, &w)) return out;
    // 80+80 is checked as 80, so only the first segment's block is looked at.
    int width = max_bw == 8080 ? 80 : max_bw;
    for (const auto& b : w.bands)
        for (const auto& c : b.channels) {
            if (c.disabled) continue;
            int chan = ieee80211_mhz2ieee(c.freq);
            // A channel is listed only when its whole block can be used at this width; a narrower
            // width can list more channels.
            if (!block_usable(w, chan, c.freq, width)) continue;
            WifiChannelPos p;
            p.freq = c.freq;
            int delta = 0;
            // At 20 MHz there is no position in a block, and flags keeps the value WifiChannelPos
            // starts with.
            if (width > 20 && centre_offset(chan, c.freq, width, &delta)) p.flags = position_flag(delta);
            out.push_back(p);
        }
    return out;
}

bool mac80211autochannel(const std::string& ifname, int width_code, WifiChannelPos* out) {
    // Code 1 is 40 MHz, 2 is 80, 4 and above 160; other codes mean 20.
    int width = width_code == 1 ? 40 : width_code == 2 ? 80 : width_code >= 4 ? 160 : 20;
    WiphyInfo w;
    if (!wifi_caps(ifname, &w)) return false;
    int band = mode_band(ifname);
    // Takes the first channel that fits, in the order the kernel lists them. Load and noise are
    // not measured, so the same settings give the same channel.
    for (const auto& p : mac80211_get_channels_simple(ifname, "", width, 255)) {
        if (band == 5 && p.freq < 4000) continue;
        if (band == 2 && p.freq >= 4000) continue;
        // The list above leaves out only disabled channels. Radar channels and those where the
        // radio may not transmit first are dropped here. When none is left, out stays untouched.
        if (!block_free(w, p.freq, width)) continue;
        *out = p;
        return true;
    }
    return false;
}

std::string mac80211_get_caps(const std::string& ifname, bool sgi, bool gf, bool wide, bool ldpc) {
    WiphyInfo w;
    if (!wifi_caps(ifname, &w)) return "";
    // The band the radio serves first: 5 GHz when it has one.
    const WifiBand* b = band_of(w, 5);
    // A radio without HT at 5 GHz is judged by its 2.4 GHz band; without HT there either, the
    // string is empty.
    if (!b || !b->ht) b = band_of(w, 2);
    if (!b || !b->ht) return "";
    // Bits of the HT Capabilities Info field of 802.11. A flag tied to an argument needs both the
    // caller's wish and the hardware's bit; the others follow the hardware alone.
    unsigned c = b->ht_capa;
    std::string out;
    flag(&out, ldpc && (c & 0x0001), "[LDPC]");
    flag(&out, gf && (c & 0x0010), "[GF]");
    flag(&out, sgi && (c & 0x0020), "[SHORT-GI-20]");
    flag(&out, sgi && wide && (c & 0x0040), "[SHORT-GI-40]");
    flag(&out, c & 0x0080, "[TX-STBC]");
    static const char* const rx_stbc[] = {"", "[RX-STBC1]", "[RX-STBC12]", "[RX-STBC123]"};
    // Bits 8 and 9 hold the number of streams, 0 to 3, which matches the table's size: 2 gives
    // "[RX-STBC12]".
    out += rx_stbc[(c >> 8) & 3];
    flag(&out, c & 0x0400, "[DELAYED-BA]");
    flag(&out, c & 0x0800, "[MAX-AMSDU-7935]");
    flag(&out, wide && (c & 0x1000), "[DSSS_CCK-40]");
    flag(&out, c & 0x4000, "[40-INTOLERANT]");
    flag(&out, c & 0x8000, "[LSIG-TXOP-PROT]");
    return out;
}

std::string mac80211_get_vhtcaps(
    const std::string& ifname, bool sgi, bool vht80, bool vht160, bool vht8080, bool su_bf, bool mu_bf) {
    (void)vht80;  // 80 MHz is every VHT radio's own width
    WiphyInfo w;
    if (!wifi_caps(ifname, &w)) return "";
    // The same order as for HT: 5 GHz first, then VHT on 2.4 GHz.
    const WifiBand* b = band_of(w, 5);
    if (!b || !b->vht) b = band_of(w, 2);
    if (!b || !b->vht) return "";
    unsigned c = b->vht_capa;
    std::string out;
    static const char* const mpdu[] = {"", "[MAX-MPDU-7991]", "[MAX-MPDU-11454]", ""};
    // The two lowest bits give the largest MPDU. 0 is the default length and 3 is reserved, so
    // neither adds a flag.
    out += mpdu[c & 3];
    // Bits 2 and 3: 1 means 160 MHz, 2 means 160 and 80+80. Either request brings out the flag
    // that fits the hardware.
    unsigned widths = (c >> 2) & 3;
    flag(&out, (vht160 || vht8080) && widths == 1, "[VHT160]");
    flag(&out, (vht160 || vht8080) && widths == 2, "[VHT160-80PLUS80]");
    flag(&out, c & (1u << 4), "[RXLDPC]");
    flag(&out, sgi && (c & (1u << 5)), "[SHORT-GI-80]");
    flag(&out, sgi && (vht160 || vht8080) && (c & (1u << 6)), "[SHORT-GI-160]");
    flag(&out, c & (1u << 7), "[TX-STBC-2BY1]");
    static const char* const rx_stbc[] = {
        "", "[RX-STBC-1]", "[RX-STBC-12]", "[RX-STBC-123]", "[RX-STBC-1234]"};
    unsigned rx = (c >> 8) & 7;
    // Three bits can reach 7 but the table ends at 4; without the test a larger value would read
    // past it.
    if (rx <= 4) out += rx_stbc[rx];
    flag(&out, su_bf && (c & (1u << 11)), "[SU-BEAMFORMER]");
    flag(&out, su_bf && (c & (1u << 12)), "[SU-BEAMFORMEE]");
    unsigned bf_ant = (c >> 13) & 7;
    // The field holds the count less one: 3 gives "[BF-ANTENNA-4]". It has a meaning only for a
    // beamformee, hence the test of bit 12.
    if (su_bf && (c & (1u << 12)) && bf_ant >= 1 && bf_ant <= 3)
        out += kx_sprintf("[BF-ANTENNA-%u]", bf_ant + 1);
    unsigned sounding = (c >> 16) & 7;
    // Stored less one in the same way, and tied to the beamformer bit 11 instead.
    if (su_bf && (c & (1u << 11)) && sounding >= 1 && sounding <= 3)
        out += kx_sprintf("[SOUNDING-DIMENSION-%u]", sounding + 1);
    flag(&out, mu_bf && (c & (1u << 19)), "[MU-BEAMFORMER]");
    flag(&out, c & (1u << 21), "[VHT-TXOP-PS]");
    flag(&out, c & (1u << 22), "[HTC-VHT]");
    // Added even when it is 0, so a VHT radio's string is not empty.
    out += kx_sprintf("[MAX-A-MPDU-LEN-EXP%u]", (c >> 23) & 7);
    unsigned adapt = (c >> 26) & 3;
    // Only 2 and 3 have a flag; 0 means no link adaptation and 1 is reserved.
    flag(&out, adapt == 2, "[VHT-LINK-ADAPT2]");
    flag(&out, adapt == 3, "[VHT-LINK-ADAPT3]");
    flag(&out, c & (1u << 28), "[RX-ANTENNA-PATTERN]");
    flag(&out, c & (1u << 29), "[TX-ANTENNA-PATTERN]");
    return out;
}

bool wl_hwaddr(const std::string& ifname, unsigned char mac[6]) {
    // The interface's own address comes first. The phy's address is the fallback for when the
    // interface does not exist yet.
    if (valid_ifname(ifname) && sys_if_get_hwaddr(ifname, mac) == 0) return true;
    int radio = wifi_radio_of(ifname);
    // A virtual interface must not be given its radio's address, so for "wlan0.1" the search ends
    // here.
    if (radio < 0 || ifname.find('.') != std::string::npos) return false;
    std::string text;
    if (!sys_read_file(kx_sprintf("/sys/class/ieee80211/phy%d/macaddress", get_ath9k_phy_idx(radio)), &text))
        return false;
    // sysfs ends the address with a newline, which ether_atoe would refuse.
    chomp(&text);
    return ether_atoe(text, mac);
}

namespace {

struct Country {
    const char* name;
    const char* code;
};

// Names are upper case with underscores for spaces, and a stored domain must match one exactly.
const Country countries[] = {
    {"ALBANIA", "AL"},
    {"ALGERIA", "DZ"},
    {"ARGENTINA", "AR"},
    {"ARMENIA", "AM"},
    {"AUSTRALIA", "AU"},
    {"AUSTRIA", "AT"},
    {"AZERBAIJAN", "AZ"},
    {"BAHRAIN", "BH"},
    {"BELARUS", "BY"},
    {"BELGIUM", "BE"},
    {"BELIZE", "BZ"},
    {"BOLIVIA", "BO"},
    {"BRAZIL", "BR"},
    {"BRUNEI_DARUSSALAM", "BN"},
    {"BULGARIA", "BG"},
    {"CANADA", "CA"},
    {"CHILE", "CL"},
    {"CHINA", "CN"},
    {"COLOMBIA", "CO"},
    {"COSTA_RICA", "CR"},
    {"CROATIA", "HR"},
    {"CYPRUS", "CY"},
    {"CZECH", "CZ"},
    {"DENMARK", "DK"},
    {"DOMINICAN_REPUBLIC", "DO"},
    {"ECUADOR", "EC"},
    {"EGYPT", "EG"},
    {"EL_SALVADOR", "SV"},
    {"ESTONIA", "EE"},
    {"FINLAND", "FI"},
    {"FRANCE", "FR"},
    {"GEORGIA", "GE"},
    {"GERMANY", "DE"},
    {"GREECE", "GR"},
    {"GUATEMALA", "GT"},
    {"HONDURAS", "HN"},
    {"HONG_KONG", "HK"},
    {"HUNGARY", "HU"},
    {"ICELAND", "IS"},
    {"INDIA", "IN"},
    {"INDONESIA", "ID"},
    {"IRAN", "IR"},
    {"IRELAND", "IE"},
    {"ISRAEL", "IL"},
    {"ITALY", "IT"},
    {"JAPAN", "JP"},
    {"JORDAN", "JO"},
    {"KAZAKHSTAN", "KZ"},
    {"KOREA_REPUBLIC", "KR"},
    {"KUWAIT", "KW"},
    {"LATVIA", "LV"},
    {"LEBANON", "LB"},
    {"LIECHTENSTEIN", "LI"},
    {"LITHUANIA", "LT"},
    {"LUXEMBOURG", "LU"},
    {"MACAU", "MO"},
    {"MALAYSIA", "MY"},
    {"MALTA", "MT"},
    {"MEXICO", "MX"},
    {"MONACO", "MC"},
    {"MOROCCO", "MA"},
    {"NETHERLANDS", "NL"},
    {"NEW_ZEALAND", "NZ"},
    {"NORWAY", "NO"},
    {"OMAN", "OM"},
    {"PAKISTAN", "PK"},
    {"PANAMA", "PA"},
    {"PERU", "PE"},
    {"PHILIPPINES", "PH"},
    {"POLAND", "PL"},
    {"PORTUGAL", "PT"},
    {"PUERTO_RICO", "PR"},
    {"QATAR", "QA"},
    {"ROMANIA", "RO"},
    {"RUSSIA", "RU"},
    {"SAUDI_ARABIA", "SA"},
    {"SINGAPORE", "SG"},
    {"SLOVAKIA", "SK"},
    {"SLOVENIA", "SI"},
    {"SOUTH_AFRICA", "ZA"},
    {"SPAIN", "ES"},
    {"SWEDEN", "SE"},
    {"SWITZERLAND", "CH"},
    {"SYRIA", "SY"},
    {"TAIWAN", "TW"},
    {"THAILAND", "TH"},
    {"TRINIDAD_Y_TOBAGO", "TT"},
    {"TUNISIA", "TN"},
    {"TURKEY", "TR"},
    {"UKRAINE", "UA"},
    {"UNITED_ARAB_EMIRATES", "AE"},
    {"UNITED_KINGDOM", "GB"},
    {"UNITED_STATES", "US"},
    {"URUGUAY", "UY"},
    {"UZBEKISTAN", "UZ"},
    {"VENEZUELA", "VE"},
    {"VIET_NAM", "VN"},
    {"YEMEN", "YE"},
    {"ZIMBABWE", "ZW"},
};

}  // namespace

std::string getIsoName(const std::string& regdomain) {
    for (const auto& c : countries)
        if (regdomain == c.name) return c.code;
    // Two capital letters pass as a code without being looked up in the table. "GERMANY" gives
    // "DE" and "DE" stays "DE", but "de" gives an empty string.
    if (regdomain.size() == 2 && isupper(static_cast<unsigned char>(regdomain[0])) &&
        isupper(static_cast<unsigned char>(regdomain[1])))
        return regdomain;
    return "";
}

std::string hostapd_eap_get_types() { return ""; }

// Lowers the stored transmit power to what the configured channel allows; it does not raise it.
// Without a known radio or a fixed channel nothing changes.
void adjust_regulatory(int radio) {
    std::string dev = kx_sprintf("wlan%d", radio);
    WiphyInfo w;
    long freq = 0;
    if (!wifi_caps(dev, &w) || !decimal_value(nvram_nget("%s_channel", dev.c_str()), 1, 100000, &freq))
        return;
    // A channel that the radio lacks or has disabled gives no limit to compare with, nor does one
    // without a positive maximum.
    const WifiChannel* c = usable(w, static_cast<int>(freq));
    if (!c || c->max_power_mbm <= 0) return;
    std::string key = dev + "_txpwrdbm";
    long dbm = 0;
    // The limit comes in hundredths of a dBm. The division rounds down, so 2350 gives 23 and the
    // stored value stays within the limit.
    int max_dbm = c->max_power_mbm / 100;
    // An unset power counts as 16, so a channel limited to 14 dBm gets 14 stored even when the
    // user set nothing. A value outside 0 to 100 is left as it is.
    if (decimal_value(nvram_default_get(key, "16"), 0, 100, &dbm) && dbm > max_dbm) {
        kx_loginfo("wireless", "%s: %ld dBm is above the %d dBm of channel %ld, lowered\n", key.c_str(), dbm,
            max_dbm, freq);
        nvram_set(key, std::to_string(max_dbm));
    }
}
