// The radios' bring-up and tear-down on the simulated board: the built
// `service configurewifi start` (and the radio switch services) on a copy
// of sim/board, read back from the trace, the store and the interfaces the
// simulation keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "radios_kit.h"

namespace {

using radios::has;
using radios::in_order;
using radios::Words;

// Runs the built service on the simulated board and checks what it left behind. A test loads its
// cards, stores its settings, calls the service and then reads the trace, the store and the files.
// The cards and settings have to be in place before the call. The trace holds only the last
// service call, so a test that calls the service twice reads the effects in between.
class Bringup : public radios::Board {};

// Follows two radios through a first bring-up, a second one on top of it and the tear-down, all on
// the same board, so each part starts from the state the one before it left.
TEST_F(Bringup, TwoRadiosHighestFirstWithMarkersAndTheirInterfaces) {
    cards(2);
    auto r = service({"configurewifi", "start"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The old state is cleared from phy0 upwards and the radios are set up from the highest down.
    // in_order lets other lines stand in between, so only the order of these is fixed.
    EXPECT_TRUE(in_order(testkit::lines_of(r.err),
        {"ath9k deconfigure_single: phy0 wlan0", "ath9k deconfigure_single: phy1 wlan1",
            "ath9k configure_single: phy1 wlan1", "ath9k configure_single: phy0 wlan0"}))
        << r.err;
    EXPECT_TRUE(in_order(
        effects(), {"iw phy phy1 interface add wlan1 type managed", "iw phy phy1 set txpower fixed 2000",
                       "iw phy phy0 interface add wlan0 type managed", "iw phy phy0 set txpower fixed 2000",
                       "startservice resetleds -f"}));
    EXPECT_TRUE(sim.exists("/tmp/wlan0_configured"));
    EXPECT_TRUE(sim.exists("/tmp/wlan1_configured"));
    // The interfaces are there, on their radios, with the radio's address.
    for (const char* i : {"wlan0", "wlan1"}) {
        EXPECT_TRUE(sim.exists(std::string("/sys/class/net/") + i + "/phy80211")) << i;
        // No master means that the interface has not been put into a bridge.
        EXPECT_EQ(sim.read(std::string("/sys/class/net/") + i + "/master"), "") << i;
    }
    EXPECT_TRUE(sim.exists("/sys/class/ieee80211/phy0/device/net/wlan0"));
    EXPECT_TRUE(sim.exists("/sys/class/ieee80211/phy1/device/net/wlan1"));
    // The access point's file takes the radio's stored address as it reads
    // it and stores it back in its own spelling.
    EXPECT_EQ(get("wlan0_hwaddr"), "00:15:6d:00:00:00");
    EXPECT_EQ(get("wl0_hwaddr"), "00:15:6D:00:00:00");

    // Again: the first run's interfaces go first, and the result is the same.
    r = service({"configurewifi", "start"});
    // The deletions must come before the additions, because an interface name that is still in use
    // cannot be added again.
    EXPECT_TRUE(
        in_order(effects(), {"iw wlan0 del", "iw wlan1 del", "iw phy phy1 interface add wlan1 type managed",
                                "iw phy phy0 interface add wlan0 type managed"}));
    EXPECT_TRUE(sim.exists("/sys/class/net/wlan0/phy80211"));
    EXPECT_TRUE(sim.exists("/sys/class/net/wlan1/phy80211"));

    // The tear-down takes both down, the markers and the radios' daemon
    // files away, and the older driver's address files; nothing else.
    for (const char* f : {"/tmp/wlan0_hostap.conf", "/tmp/wlan1_wpa_supplicant.conf", "/tmp/var/run/ath0.mac",
             "/tmp/var/run/ath1", "/tmp/var/run/dnsmasq.pid", "/tmp/wlan2_hostap.conf"})
        sim.write(f, "x");
    // The board has two cards, so the file of wlan2 belongs to no radio here and has to outlast
    // the call, as does the pid file of another daemon in the same directory as the address files.
    service({"deconfigurewifi", "start"});
    for (const char* f : {"/tmp/wlan0_hostap.conf", "/tmp/wlan1_wpa_supplicant.conf", "/tmp/var/run/ath0.mac",
             "/tmp/var/run/ath1"})
        EXPECT_FALSE(sim.exists(f)) << f;
    EXPECT_TRUE(sim.exists("/tmp/var/run/dnsmasq.pid"));
    EXPECT_TRUE(sim.exists("/tmp/wlan2_hostap.conf"));
    // The files above match by pattern, yet no shell command may have been used to remove them.
    EXPECT_TRUE(sim.trace_ops("shell").empty());
    EXPECT_FALSE(sim.exists("/sys/class/net/wlan0"));
    EXPECT_FALSE(sim.exists("/sys/class/net/wlan1"));
    EXPECT_FALSE(sim.exists("/tmp/wlan0_configured"));
    EXPECT_FALSE(sim.exists("/tmp/wlan1_configured"));
}

// The marker says that the radio was gone through, not that it has an interface: the disabled
// radio gets its marker but no iw phy command.
TEST_F(Bringup, OneRadioAndADisabledOneStillGetsItsMarker) {
    cards(1);
    set({{"wlan0_net_mode", "disabled"}});
    service({"configurewifi", "start"});
    EXPECT_TRUE(sim.exists("/tmp/wlan0_configured"));
    // There is no second card, so there is no second marker.
    EXPECT_FALSE(sim.exists("/tmp/wlan1_configured"));
    EXPECT_TRUE(starting("iw phy").empty());
    EXPECT_FALSE(sim.exists("/sys/class/net/wlan0"));
}

// The domain is first set to 00, the world domain, and then to the country's code. With no domain
// stored the country is US; a name that is not known gives DE, as GERMANY does. Without a radio
// nothing is set.
TEST_F(Bringup, RegulatoryDomain) {
    struct Case {
        const char* name;
        int cards;
        const char* domain;  // nullptr: unset
        Words want;
    };
    const Case cases[] = {
        {"no radio", 0, "GERMANY", {}},
        {"default", 1, nullptr, {"iw reg set 00", "iw reg set US"}},
        {"by name", 1, "GERMANY", {"iw reg set 00", "iw reg set DE"}},
        {"unknown name", 1, "ATLANTIS", {"iw reg set 00", "iw reg set DE"}},
        {"hostile name", 2, "US; reboot", {"iw reg set 00", "iw reg set DE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once for a test, not for each case, so it is called again by
        // hand after renew to bring back the board's files and the default settings.
        sim.renew();
        SetUp();
        cards(c.cards);
        if (c.domain) set({{"wlan0_regdomain", c.domain}});
        service({"configurewifi", "start"});
        // The whole list is compared, so with two cards the pair of commands still comes only once
        // and not for each radio.
        EXPECT_EQ(starting("iw reg"), c.want);
    }
}

// The primary interface and the station daemon of each mode.
TEST_F(Bringup, ModesMakeTheirInterfaceAndDaemon) {
    struct Case {
        const char* mode;
        const char* bridged;
        Words made;        // the primary's commands
        Words supplicant;  // the wpa_supplicant start, or none
    };
    // The two halves of the command line stand apart because the bridge option, where there is
    // one, goes between them. Of the bridged modes here wet, wdssta, wdssta_mtik and mesh name the
    // bridge, while sta does not; an unbridged wet leaves it out too.
    const std::string sup = "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid ";
    const std::string tail = "-B -Dnl80211 -iwlan0 -c /tmp/wlan0_wpa_supplicant.conf";
    const Case cases[] = {
        {"ap", "1", {"iw phy phy0 interface add wlan0 type managed"}, {}},
        {"sta", "1", {"iw phy phy0 interface add wlan0 type managed"}, {sup + tail}},
        {"wet", "1", {"iw phy phy0 interface add wlan0 type managed"}, {sup + "-b br0 " + tail}},
        {"wet", "0", {"iw phy phy0 interface add wlan0 type managed"}, {sup + tail}},
        {"wdssta", "1", {"iw phy phy0 interface add wlan0 type managed 4addr on mtikwds off"},
            {sup + "-b br0 " + tail}},
        {"wdssta_mtik", "1", {"iw phy phy0 interface add wlan0 type managed 4addr on mtikwds on"},
            {sup + "-b br0 " + tail}},
        {"mesh", "1",
            {"iw phy phy0 interface add wlan0 type mp mesh_id meshnet", "iw dev wlan0 set freq 2437 HT40-"},
            {sup + "-b br0 " + tail}},
        {"infra", "0",
            {"iw phy phy0 interface add wlan0 type ibss", "ifconfig wlan0 up",
                "iw dev wlan0 ibss join meshnet 2437 HT40-"},
            {sup + tail}},
        {"tdma", "1",
            {"iw phy phy0 interface add wlan0 type ibss", "ifconfig wlan0 up",
                "iw dev wlan0 ibss join meshnet 2437 HT40-"},
            {}},
    };
    // Every case gets the same SSID, channel and address, and only the mode and the bridging
    // differ. The channel is stored as a frequency, 2437, and together with the width of 40 it
    // gives the HT40- seen in the mesh and ibss commands.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " bridged " + c.bridged);
        sim.renew();
        SetUp();
        cards(1);
        set({{"wlan0_mode", c.mode}, {"wlan0_bridged", c.bridged}, {"wlan0_ssid", "meshnet"},
            {"wlan0_channel", "2437"}, {"wlan0_channelbw", "40"}, {"wlan0_net_mode", "mixed"},
            {"wlan0_ipaddr", "10.0.0.1"}, {"wlan0_netmask", "255.255.255.0"}});
        service({"configurewifi", "start"});
        // Collects only the commands that make the primary interface, in their order. The order
        // matters for ibss, where the interface must be up before it can join. The plain "ifconfig
        // wlan0 up" is matched as a whole line, so that the command giving the interface its
        // address does not count.
        Words made;
        for (auto& l : effects())
            if ((l.rfind("iw phy phy0 interface", 0) == 0 || l.rfind("iw dev wlan0 set freq", 0) == 0 ||
                    l.rfind("iw dev wlan0 ibss", 0) == 0 || l == "ifconfig wlan0 up"))
                made.push_back(l);
        EXPECT_EQ(made, c.made);
        // An empty list in the case means that no supplicant may be started at all, as for ap and
        // tdma.
        EXPECT_EQ(starting("wpa_supplicant"), c.supplicant);
        // An unbridged station has its own address; a bridged one none.
        bool own = std::string(c.bridged) == "0";
        EXPECT_EQ(has(effects(), "ifconfig wlan0 10.0.0.1 netmask 255.255.255.0 up"), own);
    }
}

// A station radio with virtual access points: the first access point gets
// its own interface, becomes the main BSS, and the station follows its
// socket; a disabled entry keeps the places of the others.
TEST_F(Bringup, StationWithVirtualAccessPoints) {
    // Of the three virtual interfaces the first is disabled, so the access point that counts as
    // the first is wlan0.2.
    cards(1);
    set({{"wlan0_mode", "sta"}, {"wlan0_vifs", "wlan0.1 wlan0.2 wlan0.3"}, {"wlan0.1_mode", "disabled"},
        {"wlan0.2_mode", "ap"}, {"wlan0.3_mode", "ap"}});
    service({"configurewifi", "start"});
    // The list is exact: wlan0.3 is enabled as well, but no iw command adds it.
    EXPECT_EQ(starting("iw phy phy0 interface add"), (Words{"iw phy phy0 interface add wlan0 type managed",
                                                         "iw phy phy0 interface add wlan0.2 type managed"}));
    // The -H option points the station's daemon at the control socket of wlan0.2, the access point
    // that got its own interface, and not at the first name in the list.
    EXPECT_EQ(starting("wpa_supplicant"),
        (Words{"wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dnl80211 -iwlan0 -H "
               "/var/run/hostapd/wlan0.2 -c /tmp/wlan0_wpa_supplicant.conf"}));
    // Each enabled virtual interface gets its compression and RTS.
    EXPECT_TRUE(has(effects(), "iw dev wlan0.2 set compr off"));
    // wlan0.3 still gets its own settings although no iw command made it; the disabled wlan0.1
    // gets none.
    EXPECT_TRUE(has(effects(), "iwconfig wlan0.3 rts off"));
    EXPECT_FALSE(has(effects(), "iwconfig wlan0.1 rts off"));
    EXPECT_TRUE(sim.exists("/sys/class/net/wlan0.2/phy80211"));
}

// br1 and the WDS links, by the link's enable value.
TEST_F(Bringup, SecondBridgeAndWdsLinks) {
    struct Case {
        const char* enable;
        const char* br1;
        Words want;  // the link's effects after it went down
    };
    const Case cases[] = {
        {"0", "0", {}},
        {"1", "0", {"ifconfig wds1 10.1.0.1 broadcast 10.1.0.255 netmask 255.255.255.0 up"}},
        {"2", "1", {"ifconfig wds1 up", "br_addif br1 wds1"}},
        {"2", "0", {}},
        {"3", "0", {"flags wds1 4163", "br_addif br0 wds1"}},
        {"7", "0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("enable ") + c.enable + " br1 " + c.br1);
        sim.renew();
        SetUp();
        cards(1);
        set({{"wlan0_wds1_enable", c.enable}, {"wlan0_wds1_if", "wds1"}, {"wlan0_wds1_ipaddr", "10.1.0.1"},
            {"wlan0_wds1_netmask", "255.255.255.0"}, {"wlan0_br1_enable", c.br1},
            {"wlan0_br1_ipaddr", "10.2.0.1"}, {"wlan0_br1_netmask", "255.255.0.0"}});
        service({"configurewifi", "start"});
        Words all = effects();
        Words link;
        // Set once the link has been taken down. Lines before that do not count as the link's
        // effects, and the line that takes it down is not collected either.
        bool after = false;
        for (auto& l : all) {
            if (l == "flags wds1 0") {
                after = true;
                continue;
            }
            if (after && l.find("wds1") != std::string::npos) link.push_back(l);
        }
        // This holds for every enable value, 0 and 7 included; without it an empty list could also
        // mean that the link was never looked at.
        EXPECT_TRUE(after) << "the link is taken down first";
        EXPECT_EQ(link, c.want);
        // The bridge follows its own switch and not the link's: it is made and given its address
        // exactly when br1 is enabled, whatever the link does.
        bool br1 = std::string(c.br1) == "1";
        EXPECT_EQ(has(all, "br_add br1"), br1);
        EXPECT_EQ(has(all, "addr br1 10.2.0.1 255.255.0.0"), br1);
    }
}

TEST_F(Bringup, MissingBridgeKeysAreCreatedAndNoBridgeTouched) {
    cards(1);
    // The board comes with settings of its own, so the keys are removed first; the values read
    // below can then only come from the run.
    settings::unset(sim, {"wlan0_br1_enable", "wlan0_br1_ipaddr", "wlan0_br1_netmask", "wlan0_wds3_enable"});
    service({"configurewifi", "start"});
    EXPECT_EQ(get("wlan0_br1_enable"), "0");
    EXPECT_EQ(get("wlan0_br1_ipaddr"), "0.0.0.0");
    EXPECT_EQ(get("wlan0_br1_netmask"), "255.255.255.0");
    EXPECT_EQ(get("wlan0_wds3_enable"), "0");
    // The default for the bridge is off, so creating its keys must not lead to any command or
    // write that names it.
    for (auto& l : effects()) EXPECT_EQ(l.find("br1"), std::string::npos) << l;
}

// The iw commands of one radio's settings.
TEST_F(Bringup, RadioSettingsReachIwInTheirRange) {
    cards(1);
    set({{"wlan0_rxantenna", "7"}, {"wlan0_txantenna", "7"}, {"wlan0_distance", "0"}, {"wlan0_fc", "3"},
        {"wlan0_fc_th", "1024"}, {"wlan0_txpwrdbm", "20"}, {"wlan0_rts", "1"}, {"wlan0_rtsvalue", "2000"},
        {"wlan0_intmit", "0"}, {"wlan0_channelbw", "10"}, {"wlan0_turbo_qam", "1"}, {"wlan0_atf", "0"}});
    service({"configurewifi", "start"});
    Words e = effects();
    // The card has two antennas, so the mask 7 becomes 3. Distance 0 means auto, compression 3 is
    // lz4 with its threshold, and the power goes to iw in hundredths of a dBm, so 20 becomes 2000.
    // The turboqam value is written under two paths.
    for (const char* want :
        {"iw phy phy0 set antenna 3 3", "iw phy phy0 set distance auto", "iw dev wlan0 set compr lz4 1024",
            "iw phy phy0 set txpower fixed 2000", "iwconfig wlan0 rts 2000",
            "iw dev wlan0 set power_save off", "/sys/kernel/debug/ieee80211/phy0/ath9k/ani = 0",
            "/sys/kernel/debug/ieee80211/phy0/ath9k/chanbw = 10",
            "/sys/kernel/debug/ieee80211/phy0/turboqam = 1",
            "/sys/kernel/debug/ieee80211/phy0/ath10k/turboqam = 1"})
        EXPECT_TRUE(has(e, want)) << want;
    // The reduced mask is also stored back, so later readers of the setting see 3 and not 7.
    EXPECT_EQ(get("wlan0_rxantenna"), "3");
    EXPECT_EQ(get("wlan0_txantenna"), "3");

    // Within what the card has, the settings stay and are applied.
    set({{"wlan0_rxantenna", "1"}, {"wlan0_txantenna", "2"}, {"wlan0_distance", "2500"}, {"wlan0_fc", "0"}});
    // Only four keys changed since the first run; the rest keep their values in the store.
    service({"configurewifi", "start"});
    e = effects();
    // The transmit mask comes first and the receive mask second. The first run could not show
    // this, as both masks were 3 there.
    EXPECT_TRUE(has(e, "iw phy phy0 set antenna 2 1"));
    EXPECT_TRUE(has(e, "iw phy phy0 set distance 2500"));
    EXPECT_TRUE(has(e, "iw dev wlan0 set compr off"));
    // A mask that fits is left in the store as it was.
    EXPECT_EQ(get("wlan0_rxantenna"), "1");
}

// Hostile values in every key the bring-up reads: nothing reaches a
// command as an option or a second word, no path is built from a bad name,
// nothing runs through a shell.
TEST_F(Bringup, HostileValuesNeverReachACommandOrAPath) {
    // Both radios are needed: the first carries the bad names, numbers and address of a station
    // with virtual interfaces, the second the bad values for the WDS links, the bridge and an
    // access point's own address.
    cards(2);
    // One value holds a space, an option and a shell separator, and the word pwn in it is what the
    // checks below look for in the commands and the written data.
    const std::string bad = "1 -x;touch /tmp/pwn";
    set({{"wlan0_mode", "sta"}, {"wlan0_vifs", "wlan0.1 ../../x -wlan0.2 wlan0.3;x wlan1.1 wlan0.4"},
        {"wlan0.1_mode", "ap"}, {"wlan0.4_mode", "mesh"}, {"wlan0.4_ssid", "m\nid"}, {"wlan0_channel", bad},
        {"wlan0_channelbw", bad}, {"wlan0_distance", bad}, {"wlan0_txpwrdbm", bad}, {"wlan0_rxantenna", bad},
        {"wlan0_txantenna", "-3"}, {"wlan0_rts", "1"}, {"wlan0_rtsvalue", bad}, {"wlan0_fc", bad},
        {"wlan0_fc_th", bad}, {"wlan0.1_fc", "1"}, {"wlan0.1_fc_th", bad}, {"wlan0_intmit", bad},
        {"wlan0_wpa_debug", bad}, {"wlan0_hwaddr", ""}, {"mac_clone_enable", "1"},
        {"def_hwaddr", "00:11:22:33:44:55 -x"}, {"wlan0_regdomain", bad}, {"wlan1_mode", "ap"},
        {"wlan1_wds1_enable", "1"}, {"wlan1_wds1_if", "-x"}, {"wlan1_wds2_enable", "1"},
        {"wlan1_wds2_if", "wds2"}, {"wlan1_wds2_hwaddr", "00:11:22:33:44:55;x"},
        {"wlan1_wds2_ipaddr", "10.0.0.1 -x"}, {"wlan1_wds2_netmask", "255.255.255.0"},
        {"wlan1_wds3_enable", "3"}, {"wlan1_wds3_if", "../eth0"}, {"wlan1_br1_enable", "1"},
        {"wlan1_br1_ipaddr", "10.3.0.1 up"}, {"wlan1_br1_netmask", "255.255.255.0"}, {"wlan1_bridged", "0"},
        {"wlan1_ipaddr", "down"}, {"wlan1_netmask", "255.0.0.0"}});
    // Bad settings do not make the service fail: it skips them or takes defaults, and still ends
    // with status 0.
    auto r = service({"configurewifi", "start"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Goes over the raw trace and not effects(), because joining the words with spaces would hide
    // whether a value arrived as one word or as two.
    for (auto& e : sim.trace()) {
        const std::string op = e.value("op", "");
        EXPECT_NE(op, "shell") << e.dump();
        if (op == "exec") {
            auto argv = e["argv"].get<Words>();
            // Starts at 1, since the first word is the program itself.
            for (size_t i = 1; i < argv.size(); i++) {
                const std::string& w = argv[i];
                EXPECT_EQ(w.find("pwn"), std::string::npos) << e.dump();
                EXPECT_EQ(w.find(".."), std::string::npos) << e.dump();
                EXPECT_EQ(w.find(';'), std::string::npos) << e.dump();
                EXPECT_EQ(w.find('\n'), std::string::npos) << e.dump();
                // These are compared as whole words, because part of a longer word would do no
                // harm. The word down is the stored address of wlan1, which ifconfig would take as
                // an order to bring the interface down.
                EXPECT_TRUE(w != "-x" && w != "-wlan0.2" && w != "down" && w != "up -x") << e.dump();
            }
        }
        if (op == "write") {
            EXPECT_EQ(e.value("data", "").find("pwn"), std::string::npos) << e.dump();
        }
        // A name from a setting can also reach the system without a command, through a link, a
        // bridge or a written file, so these fields are checked for a way up the directory tree.
        for (const char* k : {"ifname", "path", "bridge"})
            EXPECT_EQ(e.value(k, "").find(".."), std::string::npos) << e.dump();
    }
    // A refused number does not stop the command; it goes out with the default, such as 16 dBm as
    // 1600. The threshold of wlan0.1 was bad but its compression was valid, so lzo stays and only
    // the threshold becomes 512. The mesh wlan0.4 is still made, but without the mesh_id that a
    // usable SSID would have added.
    Words e = effects();
    // The refused numbers took their defaults.
    for (const char* want : {"iw phy phy0 set distance 500", "iw phy phy0 set txpower fixed 1600",
             "iw dev wlan0 set compr off", "iw dev wlan0.1 set compr lzo 512", "iwconfig wlan0 rts 500",
             "/sys/kernel/debug/ieee80211/phy0/ath9k/ani = 1",
             "/sys/kernel/debug/ieee80211/phy0/ath9k/chanbw = 2", "iw phy phy0 set antenna 3 3",
             "iw reg set DE", "iw phy phy0 interface add wlan0.4 type mp"})
        EXPECT_TRUE(has(e, want)) << want;
    // The name wds2 is valid, but its peer address is not, so the link is not made.
    EXPECT_FALSE(has(e, "iw phy phy1 interface add wds2 type wds"));
    // A bad entry is skipped on its own and the list goes on, which is why wlan0.4 at its end was
    // still made. The name wlan1.1 is well formed but belongs to the other radio. The log may
    // quote a refused value in full, since it is text there and not part of a command.
    for (const char* line : {"wireless: wlan0_vifs: ../../x is not a virtual interface of wlan0, skipped",
             "wireless: wlan0_vifs: -wlan0.2 is not a virtual interface of wlan0, skipped",
             "wireless: wlan0_vifs: wlan1.1 is not a virtual interface of wlan0, skipped",
             "wireless: wlan1_wds1_if: -x is not a valid interface name, skipped",
             "wireless: wlan1_wds3_if: ../eth0 is not a valid interface name, skipped",
             "wireless: wlan0_distance 1 -x;touch /tmp/pwn: not a number from -1000000 to 114750, 500 taken"})
        EXPECT_TRUE(logged(line)) << line;
    // The cloned address was refused; the radio's own stays.
    EXPECT_EQ(get("wlan0_hwaddr"), "00:15:6D:00:00:00");
}

// The radio switch: every interface of the radio's phy down or up.
TEST_F(Bringup, RadioSwitchServices) {
    cards(2);
    // The access point of a station radio has an interface of its own, so
    // phy0 has two.
    set({{"wlan0_mode", "sta"}, {"wlan0_vifs", "wlan0.1"}, {"wlan0.1_mode", "ap"}});
    // The interfaces have to exist before they can be switched. All the cases then run on this one
    // board, with no renewal in between.
    service({"configurewifi", "start"});
    struct Case {
        const char* service;
        Words want;
    };
    // A service name without a number switches both radios, and one with a number only the
    // interfaces of that phy. The board has no phy2, so number 2 switches nothing.
    const Case cases[] = {
        {"radio_off", {"down wlan0", "down wlan0.1", "down wlan1"}},
        {"radio_on", {"up wlan0", "up wlan0.1", "up wlan1"}},
        {"radio_off_0", {"down wlan0", "down wlan0.1"}},
        {"radio_off_1", {"down wlan1"}},
        {"radio_on_1", {"up wlan1"}},
        {"radio_on_0", {"up wlan0", "up wlan0.1"}},
        {"radio_on_2", {}},
        {"radio_off_2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // The trace starts anew with this call, so the effects read below belong to this case
        // alone.
        auto r = service({c.service, "start"});
        // A radio that is not there is no failure either: the service logs it and still ends with
        // status 0.
        EXPECT_EQ(r.status, 0);
        Words got;
        for (auto& l : effects())
            if (l.rfind("up ", 0) == 0 || l.rfind("down ", 0) == 0) got.push_back(l);
        // The order in which the interfaces are switched is not fixed, so the lines are sorted;
        // the lists in the cases have to be written in sorted order for the same reason.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
        // Nothing else: no daemon is stopped, no file removed.
        EXPECT_TRUE(starting("iw").empty());
        // The marker of the bring-up stays even after the radio was switched off.
        EXPECT_TRUE(sim.exists("/tmp/wlan0_configured"));
    }
    EXPECT_TRUE(logged("radio: radio 2: no such radio (phy2)"));
    // The stop operations do nothing.
    auto r = service({"radio_off", "stop"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(effects().empty());
}

}  // namespace
