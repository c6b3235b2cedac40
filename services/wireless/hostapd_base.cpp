// The radio-wide head of an access point's hostapd file: driver and
// control socket, WMM and queue parameters, country, HT/VHT capabilities,
// band and rates, the channel and the beacon interval.  Every value written
// here is the program's own or a number; store texts are only compared.
#include <cstdio>
#include <string>

#include "wireless/daemon_files.h"
#include "wireless/wireless.h"

#include "services.h"

namespace {

// Two best-effort values, tx_queue_data2_burst and wmm_ac_be_txop_limit, are absent from this
// block because they depend on the network mode; write_hostapd_base appends them right after the
// country.
const char kFixedBlock[] =
    "driver=nl80211\n"
    "ctrl_interface=/var/run/hostapd\n"
    "wmm_ac_bk_cwmin=4\n"
    "wmm_ac_bk_cwmax=10\n"
    "wmm_ac_bk_aifs=7\n"
    "wmm_ac_bk_txop_limit=0\n"
    "wmm_ac_bk_acm=0\n"
    "wmm_ac_be_aifs=3\n"
    "wmm_ac_be_cwmin=4\n"
    "wmm_ac_be_cwmax=10\n"
    "wmm_ac_be_acm=0\n"
    "wmm_ac_vi_aifs=2\n"
    "wmm_ac_vi_cwmin=3\n"
    "wmm_ac_vi_cwmax=4\n"
    "wmm_ac_vi_txop_limit=94\n"
    "wmm_ac_vi_acm=0\n"
    "wmm_ac_vo_aifs=2\n"
    "wmm_ac_vo_cwmin=2\n"
    "wmm_ac_vo_cwmax=3\n"
    "wmm_ac_vo_txop_limit=47\n"
    "wmm_ac_vo_acm=0\n"
    "tx_queue_data3_aifs=7\n"
    "tx_queue_data3_cwmin=15\n"
    "tx_queue_data3_cwmax=1023\n"
    "tx_queue_data3_burst=0\n"
    "tx_queue_data2_aifs=3\n"
    "tx_queue_data2_cwmin=15\n"
    "tx_queue_data2_cwmax=63\n"
    "tx_queue_data1_aifs=1\n"
    "tx_queue_data1_cwmin=7\n"
    "tx_queue_data1_cwmax=15\n"
    "tx_queue_data1_burst=3.0\n"
    "tx_queue_data0_aifs=1\n"
    "tx_queue_data0_cwmin=3\n"
    "tx_queue_data0_cwmax=7\n"
    "tx_queue_data0_burst=1.5\n";

bool one_of(const std::string& v, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (v == w) return true;
    return false;
}

// Modes outside this list, such as b-only, bg-mixed or a-only, get no ieee80211n line and keep the
// HT20 bracket set before the test.
bool ht_net_mode(const std::string& m) {
    return one_of(m, {"ng-only", "na-only", "n2-only", "n5-only", "ac-only", "acn-mixed", "mixed"});
}

// The channel as it is chosen: numbers and the bracket of ht_capab.
struct Channel {
    // freq is in MHz and chan is its channel number. chan2 is written only for 80+80, as the
    // centre of the second segment.
    int chan = 0, freq = 0, chan2 = 0;
    // dir is the side of the primary channel on which the block's centre lies, 1 above and -1
    // below; off is the distance in channel numbers. The centre is chan + dir * off, so dir 0
    // leaves it on the primary channel.
    int dir = 0, off = 6;
    // Null means no bracket goes into ht_capab.
    const char* bkt = nullptr;
};

// By band: 6 / 2437 on 2.4 GHz, 100 / 5500 when the radio has 5 GHz.
void band_default(const std::string& ifname, Channel* c) {
    if (has_2ghz(ifname)) c->chan = 6, c->freq = 2437;
    // Tested second, so a radio with both bands ends on 100 / 5500. With neither band the channel
    // stays as it was.
    if (has_5ghz(ifname)) c->chan = 100, c->freq = 5500;
}

// The wide widths replace the whole struct, dropping whatever get_channeloffset supplied. The
// centres work out as 100 + 6 = 106 for 80 and 100 + 14 = 114 for 160. Other widths change only
// channel, frequency and bracket.
void placeholder_channel(const std::string& ifname, int w, Channel* c) {
    if (w == 80 || w == 8080) {
        *c = Channel{100, 5500, 155, 1, 6, "HT40+"};
    } else if (w == 160) {
        *c = Channel{100, 5500, 0, 1, 14, "HT40+"};
    } else {
        band_default(ifname, c);
        c->bkt = w == 40 ? "HT40+" : "HT20";
    }
}

void automatic_channel(const std::string& ifname, int w, const std::string& country, Channel* c) {
    fprintf(stderr, "call mac80211autochannel for interface: %s\n", ifname.c_str());
    eval_va("ifconfig", ifname, "up");
    int code = w == 40 ? 1 : w == 80 ? 2 : (w == 160 || w == 8080) ? 4 : 0;
    WifiChannelPos chosen;
    // A true result means a frequency was found, and this branch returns; otherwise control falls
    // through to the fixed defaults below.
    if (mac80211autochannel(ifname, code, &chosen)) {
        c->freq = chosen.freq;
        c->chan = ieee80211_mhz2ieee(chosen.freq);
        fprintf(stderr, "mac80211autochannel interface: %s frequency: %d\n", ifname.c_str(), c->freq);
        unsigned flags = 0;
        // Only position flags present both in the channel list entry for this frequency and in the
        // search result count. If no entry matches, flags stays 0 and the direction, offset and
        // bracket from the caller survive at widths above 20.
        for (const auto& e : mac80211_get_channels_simple(ifname, country, w, 255))
            if (e.freq == c->freq) {
                flags = e.flags & chosen.flags;
                break;
            }
        struct Pos {
            unsigned flag;
            int dir, off;
            const char* bkt;
        };
        // Rows are tried in order without a break, so the last matching one wins. Direction and
        // offset lead from the primary channel to the block's centre: 1 and 14 take channel 36 to
        // 50, and -1 and 14 take channel 64 to 50 as well.
        static const Pos p160[] = {{0x01, 1, 14, "HT40+"}, {0x02, 1, 10, "HT40+"}, {0x04, 1, 6, "HT40+"},
            {0x08, 1, 2, "HT40-"}, {0x10, -1, 2, "HT40+"}, {0x20, -1, 6, "HT40-"}, {0x40, -1, 10, "HT40-"},
            {0x80, -1, 14, "HT40-"}};
        // Row order sets the preference here too: 0x08 beats 0x20, then 0x04, then 0x10. Sorting
        // the table by flag would change the chosen position.
        static const Pos p80[] = {
            {0x10, -1, 2, "HT40+"}, {0x04, 1, 6, "HT40+"}, {0x20, -1, 6, "HT40-"}, {0x08, 1, 2, "HT40-"}};
        if (w == 160) {
            for (const auto& p : p160)
                if (flags & p.flag) c->dir = p.dir, c->off = p.off, c->bkt = p.bkt;
        } else if (w == 80 || w == 8080) {
            for (const auto& p : p80)
                if (flags & p.flag) c->dir = p.dir, c->off = p.off, c->bkt = p.bkt;
        } else if (w == 40) {
            if (flags & 0x10) c->dir = -1, c->bkt = "HT40-";
            // Tested after 0x10, so HT40+ wins when both sides are possible. off is left alone
            // because a 40 MHz centre is always two channel numbers away.
            if (flags & 0x08) c->dir = 1, c->bkt = "HT40+";
        } else {
            c->bkt = "HT20";
        }
        return;
    }
    if (has_2ghz(ifname)) c->chan = 6, c->freq = 2437;
    else c->chan = 0, c->freq = 0;
    // A radio without 5 GHz stops here and keeps the bracket and direction the caller had already
    // set.
    if (!has_5ghz(ifname)) return;
    c->chan = 100, c->freq = 5500;
    if (w == 160) c->dir = 1, c->off = 14, c->chan2 = 0, c->bkt = "HT40+";
    else if (w == 80 || w == 8080) c->dir = 1, c->off = 6, c->chan2 = 155, c->bkt = "HT40+";
    else if (w == 40) c->dir = 1, c->bkt = "HT40+";
    else c->bkt = "HT20";
}

}  // namespace

// Text is appended to *out, never cleared. The order matters: mode and width give a first bracket
// and offset, the channel choice may override them, and only then can the capability, VHT and band
// lines be written from the result.
void write_hostapd_base(const std::string& ifname, std::string* out, bool placeholder) {
    const char* n = ifname.c_str();
    std::string& o = *out;
    o += kFixedBlock;

    // The country always comes from the first radio.
    std::string country = getIsoName(nvram_default_get("wlan0_regdomain", "UNITED_STATES"));
    // Keeps country_code from being written empty when the name lookup yields nothing. The same
    // code is later passed to the automatic channel search.
    if (country.empty()) country = "DE";
    o += "country_code=" + country + "\n";

    std::string mode = nvram_nget("%s_net_mode", n);
    if (one_of(mode, {"n2-only", "n5-only", "ac-only", "acn-mixed"}))
        o += "tx_queue_data2_burst=0\nwmm_ac_be_txop_limit=0\n";
    else o += "tx_queue_data2_burst=2.0\nwmm_ac_be_txop_limit=64\n";
    // Besides gating the VHT block, this forces LDPC on below, whatever the _ldpc setting says.
    bool vht_mode = one_of(mode, {"mixed", "ac-only", "acn-mixed"});
    if (has_ac(ifname) && !vht_mode) o += "ieee80211ac=0\n";

    int w = channel_width(ifname);
    Channel c;
    c.bkt = "HT20";
    // 802.11n does not allow WEP, so a WEP network gets no ieee80211n=1 even in an HT mode.
    if (ht_net_mode(mode) && nvram_nget("%s_akm", n) != "wep") {
        if (one_of(mode, {"n2-only", "n5-only", "ac-only", "acn-mixed"})) o += "require_ht=1\n";
        o += "ieee80211n=1\n";
        o += nvram_nmatch("2040", "%s_channelbw", n) ? "dynamic_ht40=1\n" : "dynamic_ht40=0\n";
        // The offset is needed only for the wide widths; at 40 MHz a null pointer is passed and
        // the direction alone is enough.
        if (w == 80 || w == 160 || w == 8080) c.bkt = get_channeloffset(ifname, &c.dir, &c.off);
        else if (w == 40) c.bkt = get_channeloffset(ifname, &c.dir, nullptr);
    }

    // Despite its name the setting holds a frequency in MHz, with 0 meaning automatic: 5180
    // becomes channel 36. A placeholder run ignores it and starts no channel search.
    long configured = number_setting(ifname + "_channel", 0, 100000, 0, "hostapd");
    if (placeholder) {
        placeholder_channel(ifname, w, &c);
    } else if (configured != 0) {
        c.freq = static_cast<int>(configured);
        c.chan = ieee80211_mhz2ieee(c.freq);
        c.chan2 = ieee80211_mhz2ieee(
            static_cast<int>(number_setting(ifname + "_channel2", 0, 100000, 0, "hostapd")));
    } else {
        automatic_channel(ifname, w, country, &c);
    }

    bool ldpc = nvram_default_matchi(ifname + "_ldpc", 1, 1) || vht_mode;
    bool sgi = nvram_default_matchi(ifname + "_shortgi", 1, 1);
    bool gf = nvram_default_matchi(ifname + "_gf", 1, 0);
    std::string caps = mac80211_get_caps(ifname, sgi, gf, w > 20, ldpc);
    std::string smps = nvram_nget("%s_smps", n);
    // An SMPS flag needs both the setting and the radio's support for that mode; otherwise none is
    // written.
    const char* smps_flag = smps == "1" && has_static_smps(ifname)    ? "[SMPS-STATIC]"
                            : smps == "2" && has_dynamic_smps(ifname) ? "[SMPS-DYNAMIC]"
                                                                      : nullptr;
    if (c.bkt) o += std::string("ht_capab=[") + c.bkt + "]" + caps + (smps_flag ? smps_flag : "") + "\n";
    else if (smps_flag) o += "ht_capab=" + caps + smps_flag + "\n";

    bool five = has_ac(ifname) && has_5ghz(ifname);
    // The frequency test keeps a dual-band radio that is running on 2.4 GHz out of the VHT block.
    if (c.freq >= 4000 && five && vht_mode) {
        std::string vht =
            mac80211_get_vhtcaps(ifname, sgi, w == 80 || w == 160 || w == 8080, w == 160, w == 8080,
                nvram_default_matchi(ifname + "_subf", 1, 0), nvram_default_matchi(ifname + "_mubf", 1, 0));
        // With no VHT capabilities reported, the ieee80211ac=1 and channel width lines are left
        // out too.
        if (!vht.empty()) {
            o += "vht_capab=" + vht + "\n";
            if (mode == "ac-only") o += "ieee80211ac=1\nrequire_vht=1\nieee80211d=1\nieee80211h=1\n";
            else if (mode == "acn-mixed") o += "ieee80211ac=1\nrequire_ht=1\nieee80211d=1\nieee80211h=1\n";
            else o += "ieee80211ac=1\nieee80211d=1\nieee80211h=1\n";
            // Channel 36 with direction 1 and offset 6 gives 42, the centre of its 80 MHz block.
            // The 40 MHz case below uses a fixed distance of 2 instead, giving 38.
            int seg0 = c.chan + c.dir * c.off;
            if (w == 160) o += kx_sprintf("vht_oper_chwidth=2\nvht_oper_centr_freq_seg0_idx=%d\n", seg0);
            else if (w == 8080)
                o += kx_sprintf(
                    "vht_oper_chwidth=3\nvht_oper_centr_freq_seg0_idx=%d\n"
                    "vht_oper_centr_freq_seg1_idx=%d\n",
                    seg0, c.chan2);
            else if (w == 80) o += kx_sprintf("vht_oper_chwidth=1\nvht_oper_centr_freq_seg0_idx=%d\n", seg0);
            else if (w == 40)
                o += kx_sprintf("vht_oper_chwidth=0\nvht_oper_centr_freq_seg0_idx=%d\n", c.chan + 2 * c.dir);
            else o += "vht_oper_chwidth=0\n";
        }
    }
    // The band is decided by the chosen frequency before the mode is looked at. Rates are in units
    // of 100 kbit/s, so 60 is 6 Mbit/s.
    if (c.freq >= 4000) {
        o += "hw_mode=a\nbasic_rates=60 120 240\n";
        if (mode == "a-only") o += "supported_rates=60 90 120 180 240 360 480 540\n";
    } else if (mode == "b-only") {
        o += "hw_mode=b\nsupported_rates=10 20 55 110\n";
    } else if (mode == "bg-mixed" || mode == "mixed") {
        o += "hw_mode=g\nbasic_rates=10 20 55 60 110 120 240\n"
             "supported_rates=10 20 55 60 90 110 120 180 240 360 480 540\n";
    } else {
        // The remaining 2.4 GHz modes drop 1, 2 and 5.5 Mbit/s but keep 11.
        o += "basic_rates=60 110 120 240\nsupported_rates=60 90 110 120 180 240 360 480 540\nhw_mode=g\n";
    }
    o += kx_sprintf("channel=%d\nfrequency=%d\n", c.chan, c.freq);

    // hostapd takes 15 to 65535 time units.
    long bcn = number_setting(ifname + "_bcn", 15, 65535, 100, "hostapd");
    // With virtual interfaces on a radio that has the beacon limit, shorter intervals are raised:
    // 50 becomes 100, while 200 stays.
    if (!nvram_nget("%s_vifs", n).empty() && has_beacon_limit(ifname) && bcn < 100) bcn = 100;
    o += kx_sprintf("beacon_int=%ld\n\n", bcn);
}
