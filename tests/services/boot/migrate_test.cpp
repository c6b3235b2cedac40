// Settings migration in simulation: the clean-ups of every boot and the
// conversions of the older store layouts (4, 5, 6, 8) up to layout 9.
#include <gtest/gtest.h>

#include "settings_kit.h"

using settings::Pairs;
using settings::Store;
using settings::value;

namespace {

// Runs the migration on a store and returns the store afterwards.
Store migrate(const testkit::SimDir& sim) {
    // A failed run is reported but the store is still returned, so the caller's own comparisons
    // show what state it was left in.
    auto r = scenario::service(sim, {"nvram", "start"});
    EXPECT_EQ(r.status, 0) << r.err;
    return settings::store(sim);
}

// All rows are put into one store and migrated together, so each key may appear only once. The
// layout is already 9, which keeps the conversions of older layouts out of the result; "(unset)"
// stands for a key that is gone, as opposed to one left empty.
TEST(Migration, EveryBootClearsRunTimeAndObsoleteKeys) {
    struct Row {
        const char* key;
        const char* before;
        const char* after;
    };
    // A forward is dropped when its text contains msmsgs, at the start (forward_port3) or further
    // on (forward_port255), while forward_port4 stays. Only the word "full" of a port bandwidth is
    // put in capitals; the number 100 is kept.
    const Row rows[] = {
        {"wl0_hwaddr", "00:11:22:33:44:55", "(unset)"},
        {"wan_get_dns", "192.0.2.53", ""},
        {"openvpn_get_dns", "10.8.0.1", ""},
        {"filter_id", "5", "1"},
        {"ddns_change", "1", ""},
        {"action_service", "wan", "(unset)"},
        {"wan_get_domain", "isp.example", ""},
        {"sshd_keyready", "1", "(unset)"},
        {"ping_ip", "8.8.8.8", ""},
        {"ping_times", "3", ""},
        {"filter_port", "80", ""},
        {"upnp_wan_proto", "dhcp", ""},
        {"forward_port3", "msmsgs:on:tcp:1863>192.168.1.5:1863", "(unset)"},
        {"forward_port4", "web:on:tcp:80>192.168.1.5:80", "web:on:tcp:80>192.168.1.5:80"},
        {"forward_port255", "x msmsgs", "(unset)"},
        {"svqos_port1bw", "full", "FULL"},
        {"svqos_port4bw", "full", "FULL"},
        {"svqos_port2bw", "100", "100"},
        {"filter_services0", "x", "(unset)"},
        {"filter_services7", "x", "(unset)"},
        {"3gcontrol", "1", "(unset)"},
        {"wan_3g_imsi", "1", "(unset)"},
        {"vdsl_state", "1", "(unset)"},
        {"fromvdsl", "1", "(unset)"},
        {"do_reboot", "1", "(unset)"},
        {"auth_time", "99", "0"},
        {"dist_type", "mega", "std"},
        {"hopseq", "", "0"},
        {"hopdwell", "500", "1000"},
        {"lasthour", "12", "(unset)"},
        // A current layout keeps its names.
        {"ath0_ssid", "old", "old"},
        {"nvram_ver", "9", "9"},
    };
    testkit::SimDir sim;
    Pairs before;
    for (auto& r : rows) before.emplace_back(r.key, r.before);
    settings::set_all(sim, before);
    auto s = migrate(sim);
    for (auto& r : rows) EXPECT_EQ(value(s, r.key), r.after) << r.key;
    // No reset was asked for here, so the request to clear all forwards must not appear; the next
    // test covers the opposite case.
    EXPECT_NE(value(s, "upnp_clear"), "1");
}

// Either key set to 1 makes the migration leave upnp_clear=1 behind instead of removing entries
// one by one. That is why the msmsgs entry, which the test above loses, is still present here.
TEST(Migration, UpnpForwardsClearedWholeWhenAsked) {
    for (const char* key : {"restore_defaults", "upnpcas"}) {
        testkit::SimDir sim;
        settings::set_all(sim, {{key, "1"}, {"forward_port3", "msmsgs:on"}});
        auto s = migrate(sim);
        EXPECT_EQ(value(s, "upnp_clear"), "1") << key;
        EXPECT_EQ(value(s, "forward_port3"), "msmsgs:on") << key;
    }
}

// The compression keys turn 0 into "no" and 1 into "adaptive", and values that are already words
// pass unchanged. For svqos_aqd the names codel, fq_codel and pie survive, and the other values
// tried, the empty one included, become sfq.
TEST(Migration, OldValueWords) {
    struct Case {
        const char* key;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"openvpn_lzo", "0", "no"},
        {"openvpn_lzo", "1", "adaptive"},
        {"openvpncl_lzo", "1", "adaptive"},
        {"openvpncl_lzo", "adaptive", "adaptive"},
        {"openvpncl_lzo", "yes", "yes"},
        {"svqos_aqd", "codel", "codel"},
        {"svqos_aqd", "fq_codel", "fq_codel"},
        {"svqos_aqd", "pie", "pie"},
        {"svqos_aqd", "fq_codel_fast", "sfq"},
        {"svqos_aqd", "cake", "sfq"},
        {"svqos_aqd", "", "sfq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.before);
        testkit::SimDir sim;
        settings::set_all(sim, {{c.key, c.before}});
        // Each call of migrate stands for one boot, so this converts the value and the call after
        // it has to find nothing left to convert.
        EXPECT_EQ(value(migrate(sim), c.key), c.after);
        // A second boot leaves the new word as it is.
        EXPECT_EQ(value(migrate(sim), c.key), c.after);
    }
}

// A svqos_macs record ends up with six fields and a svqos_ips record with five, the missing ones
// filled with 0. They need at least four and three fields: "m2 1" is too short, so it ends the
// list and the good m3 after it is lost as well.
TEST(Migration, QosListsRebuiltRecordByRecord) {
    struct Case {
        const char* key;
        const char* before;
        const char* after;
    };
    // In svqos_macs a record whose fourth field is pppd or hostapd is removed, so of m1, m2 and m3
    // only m1 and m3 remain. The same word in svqos_ips is an ordinary field and stays.
    const Case cases[] = {
        // One record of four fields, alone or at the end of the list.
        {"svqos_macs", "00:11:22:33:44:55 100 200 alice |", "00:11:22:33:44:55 100 200 alice 0 0 |"},
        {"svqos_macs", "m1 1 2 u1 |  m2 3 4 pppd | m3 5 6 u3 7 |", "m1 1 2 u1 0 0 | m3 5 6 u3 7 0 |"},
        {"svqos_macs", "m1 1 2 u1 a b | m2 1 2 hostapd a b | m3 1 2 u3 a b |",
            "m1 1 2 u1 a b | m3 1 2 u3 a b |"},
        // A broken record ends the list; what came before stays.
        {"svqos_macs", "m1 1 2 u1 a b | m2 1 | m3 1 2 u3 a b |", "m1 1 2 u1 a b |"},
        // Words stay whole; words past the last field are dropped; a last
        // complete record may lack its "|".
        {"svqos_macs", "m1 1 2 a-user-name-longer-than-thirty-one-chars a b |",
            "m1 1 2 a-user-name-longer-than-thirty-one-chars a b |"},
        {"svqos_macs", "m1 1 2 u1 a b c d | m2 1 2 u2 a b", "m1 1 2 u1 a b | m2 1 2 u2 a b |"},
        {"svqos_ips", "10.0.0.1 1 2 |", "10.0.0.1 1 2 0 0 |"},
        {"svqos_ips", "10.0.0.1 1 2 x | 10.0.0.2 1 2 pppd y |", "10.0.0.1 1 2 x 0 | 10.0.0.2 1 2 pppd y |"},
        {"svqos_ips", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.before);
        testkit::SimDir sim;
        settings::set_all(sim, {{c.key, c.before}});
        EXPECT_EQ(value(migrate(sim), c.key), c.after);
        // A list that was filled up once must not grow again: the added zeros now count as fields.
        EXPECT_EQ(value(migrate(sim), c.key), c.after);
    }
}

// A store of layout 4: the radios still named ath<N>.
const Store layout4 = {
    {"nvram_ver", "4"},
    {"router_name", "old"},
    {"ath0_ssid", "home"},
    {"ath1_mode", "sta"},
    {"ath0.1_ssid", "guest"},
    {"bat_ath1_mode", "mesh"},
    {"bathroom", "ath0"},
    {"lan_ifnames", "ixp0 ath0 ath1 eth0"},
    {"athena", "1"},
    {"wan_ifname", "athx"},
    {"bridgesif", "br1>ath0 br2>ath1.1>5>0>50"},
    {"vlan_tags", "ath0>5>1"},
    {"static_route", "10.0.0.0:255.0.0.0:192.0.2.1:1:ath0 10.1.0.0:255.255.0.0:192.0.2.2:2:vlan2"},
    {"mdhcpd", "ath0.1>On>100>50>3600"},
    {"olsrd_interfaces", "ath0>a>b>c>d>e>f>g>h>i"},
    {"port1vlans", "1 16 18 21"},
};

// Starts from the oldest layout tested, so the conversions run one after another on the same
// store. The renaming needs "ath" followed by a digit, in keys and in values, and keeps what
// follows the number: ath0.1 becomes wlan0.1, while athena and athx stay.
TEST(Migration, Layout4RenamesTheRadiosAndRewritesTheLists) {
    testkit::SimDir sim;
    settings::replace_store(sim, layout4);
    auto s = migrate(sim);
    // Lists are also brought to their newer length. The entry br1>ath0 has no further fields and
    // gets all the defaults, br2 already has three and gains only the last, 100, and each static
    // route gains an empty field after its interface.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"ath0_ssid", "(unset)"},
        {"wlan0_ssid", "home"},
        {"ath1_mode", "(unset)"},
        {"wlan1_mode", "sta"},
        {"wlan0.1_ssid", "guest"},
        {"bat_ath1_mode", "(unset)"},
        {"bat_wlan1_mode", "mesh"},
        {"bathroom", "wlan0"},  // name kept, value renamed
        {"athena", "1"},        // "ath" without a digit stays
        {"wan_ifname", "athx"},
        {"lan_ifnames", "ixp0 wlan0 wlan1 eth0"},
        {"bridgesif", "br1>wlan0>>0>1>100 br2>wlan1.1>5>0>50>100"},
        {"vlan_tags", "wlan0>5>1"},
        {"static_route", "10.0.0.0:255.0.0.0:192.0.2.1:1:wlan0: 10.1.0.0:255.255.0.0:192.0.2.2:2:vlan2:"},
        {"mdhcpd", "wlan0.1>On>100>50>3600"},
        {"olsrd_interfaces", "wlan0>a>b>c>d>e>f>g>h>i"},
        {"block_multicast", "1"},
        // Then layouts 5 to 9 follow.
        {"port1vlans", "1 16000 19000 18000"},
        {"portvlan_count", "16"},
        {"portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
        {"wifi_display", "wlan0"},
        {"nvram_ver", "9"},
    };
    for (auto& [k, v] : expected) EXPECT_EQ(value(s, k), v) << k;
    // The converted store has to be committed, or the next boot would start from the old layout
    // again.
    EXPECT_GE(settings::commits(sim), 1);

    // A second boot changes nothing more.
    EXPECT_EQ(migrate(sim), s);
}

// The flags from 16 to 31 are multiplied by 1000, and some change places first: 18, 19 and 20 move
// up by one and 21 takes the place of 18. Thus "1 16 18 21" becomes "1 16000 19000 18000". The
// small numbers 1 and 2 and the 32 at the end are left as they are.
TEST(Migration, Layout5RenumbersTheSwitchPortFlags) {
    testkit::SimDir sim;
    settings::replace_store(
        sim, {{"nvram_ver", "5"}, {"ath0_ssid", "home"}, {"port0vlans", "2 16 17 19 20 31 32"},
                 {"port1vlans", "1 16 18 21"}, {"port6vlans", ""}});
    auto s = migrate(sim);
    EXPECT_EQ(value(s, "port0vlans"), "2 16000 17000 20000 21000 31000 32");
    EXPECT_EQ(value(s, "port1vlans"), "1 16000 19000 18000");
    // An empty port list stays empty, and a port that had no key, such as port 2 below, does not
    // get one.
    EXPECT_EQ(value(s, "port6vlans"), "");
    EXPECT_EQ(value(s, "port2vlans"), "(unset)");
    EXPECT_EQ(value(s, "portvlan_count"), "16");
    EXPECT_EQ(value(s, "portvlanlist"), "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    EXPECT_EQ(value(s, "ath0_ssid"), "home");  // renaming was layout 4's
    EXPECT_EQ(value(s, "nvram_ver"), "9");
    EXPECT_EQ(migrate(sim), s);
}

// Shows which step owns which change. Only a store of layout 6 has its wifi_display put back to
// wlan0; from 7 on the stored choice is kept. Starting with wlan1 makes the difference visible.
TEST(Migration, Layouts6To9) {
    struct Case {
        const char* version;
        const char* wifi_display;
    };
    const Case cases[] = {{"6", "wlan0"}, {"7", "wlan1"}, {"8", "wlan1"}, {"9", "wlan1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        testkit::SimDir sim;
        settings::replace_store(
            sim, {{"nvram_ver", c.version}, {"wifi_display", "wlan1"}, {"port1vlans", "1 16"}});
        auto s = migrate(sim);
        EXPECT_EQ(value(s, "nvram_ver"), "9");
        EXPECT_EQ(value(s, "wifi_display"), c.wifi_display);
        // The flag 16 is not turned into 16000 here, and no portvlanlist appears, because both
        // belong to the step that leaves layout 5. Applying that step to a newer store would
        // renumber flags that are already converted.
        EXPECT_EQ(value(s, "port1vlans"), "1 16");
        EXPECT_EQ(value(s, "portvlanlist"), "(unset)");
    }
}

}  // namespace
