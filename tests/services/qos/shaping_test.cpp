// The shaping rules, in process: write_shaping_rules on a QosRun against a
// simulation folder, and the tc commands and mangle rules it collected
// (with those of the library calls it made) read from the run.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inprocess.h"
#include "netutils.h"
#include "nvram.h"
#include "shutils.h"
#include "qos/qos.h"

namespace {

using Words = std::vector<std::string>;
using Store = std::vector<std::pair<std::string, std::string>>;

std::string join(const QosWords& w) {
    std::string s;
    for (size_t i = 0; i < w.size(); i++) s += (i ? " " : "") + w[i];
    return s;
}

Words texts(const std::vector<QosWords>& cmds) {
    Words out;
    for (const auto& c : cmds) out.push_back(join(c));
    return out;
}

Words grep(const Words& lines, const std::string& part) {
    Words out;
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
}

int count(const Words& lines, const std::string& line) {
    int n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

std::string mark_rule(int cls) { return "-j MARK --set-mark " + qos_nfmark(cls); }
std::string mark0() { return "-m mark --mark " + qos_nfmark(0); }

class Shaping : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        for (const char* n : {"lo", "br0", "ixp0", "ixp1", "wlan0", "imq0", "imq1"}) {
            std::string d = std::string("/sys/class/net/") + n + "/";
            put(d + "address", "00:90:4c:00:00:01\n");
            put(d + "mtu", "1500\n");
            put(d + "tx_queue_len", "1000\n");
            put(d + "flags", "0x1003\n");
            put(d + "operstate", "up\n");
        }
        put("/sys/class/net/br0/bridge/stp_state", "0\n");
        put("/sys/class/net/wlan0/phy80211/index", "0\n");
        put("/sys/class/net/ixp1/ipv4", "10.0.0.2 255.255.255.0\n");
        put("/proc/modules", "");
        put("/tmp/.keep", "");
        set({{"wshaper_dev", "WAN"}, {"wan_proto", "dhcp"}, {"wan_ifname", "ixp1"},
            {"wan_ipaddr", "10.0.0.2"}, {"lan_ifname", "br0"}, {"block_loopback", "1"}, {"filter", "on"},
            {"wk_mode", "gateway"}});
    }
    void set(const Store& store) {
        for (const auto& [k, v] : store) ASSERT_EQ(nvram_set(k, v), 0) << k;
    }
    // The rules of a run with the store as it is.
    QosRun shape(bool lan_mode = false, bool v6 = false) {
        QosRun run;
        run.wan = "ixp1";
        run.lan_mode = lan_mode;
        run.v6 = v6;
        write_shaping_rules(run);
        return run;
    }
    bool logged(const std::string& part) {
        for (const auto& e : entries())
            if (e.value("op", "") == "syslog" && e.value("msg", "").find(part) != std::string::npos)
                return true;
        return false;
    }
};

// No clients, devices or services: the class filters, the base chains and
// their hooks, save and restore, the RETURN rules and the control packets.
TEST_F(Shaping, NoClients) {
    set({{"svqos_pkts", "ACK | ICMP |"}});
    QosRun run = shape();
    const std::string m0 = mark0();
    const Words expected = {"-F SVQOS_SVCS", "-X SVQOS_SVCS", "-N SVQOS_SVCS", "-F FILTER_OUT",
        "-X FILTER_OUT", "-N FILTER_OUT", "-F FILTER_IN", "-X FILTER_IN", "-N FILTER_IN",
        "-A FILTER_OUT -j CONNMARK --restore-mark", "-A FILTER_IN -j CONNMARK --restore-mark",
        "-D PREROUTING -j FILTER_IN", "-I PREROUTING -j FILTER_IN", "-D POSTROUTING -j FILTER_OUT",
        "-I POSTROUTING -j FILTER_OUT", "-D INPUT -i ixp1 -j IMQ --todev 0",
        "-A INPUT -i ixp1 -j IMQ --todev 0", "-D FORWARD -i ixp1 -j IMQ --todev 0",
        "-A FORWARD -i ixp1 -j IMQ --todev 0", "-A FILTER_IN " + m0 + " -j SVQOS_SVCS",
        "-A FILTER_IN -j CONNMARK --save-mark", "-A FILTER_IN -j RETURN",
        "-A FILTER_OUT " + m0 + " -j SVQOS_SVCS",
        "-A FILTER_OUT -p tcp -m tcp --tcp-flags ACK ACK -m length --length 0:64 -j CLASSIFY --set-class "
        "1:100",
        "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 1:100", "-A FILTER_OUT -j CONNMARK --save-mark",
        "-A FILTER_OUT -j RETURN", "-A SVQOS_SVCS -j RETURN"};
    EXPECT_EQ(texts(run.mangle4), expected);
    EXPECT_TRUE(run.mangle6.empty());
    const Words tc = texts(run.tc);
    ASSERT_GE(tc.size(), 3u);
    EXPECT_EQ(Words(tc.begin(), tc.begin() + 3),
        (Words{"filter del dev ixp1", "filter del dev imq0", "filter del dev imq1"}));
    Words classes;
    for (const auto& l : grep(tc, "filter add dev "))
        if (l.find(" u32 match mark ") != std::string::npos && l.find(" flowid 1:") != std::string::npos)
            classes.push_back(l.substr(0, l.find(" u32")) + l.substr(l.find(" flowid")));
    const Words per_device = {"protocol ip parent 1: prio 12 flowid 1:100",
        "protocol ip parent 1: prio 11 flowid 1:10", "protocol ip parent 1: prio 10 flowid 1:20",
        "protocol ip parent 1: prio 9 flowid 1:30", "protocol ip parent 1: prio 3 flowid 1:40"};
    Words want;
    for (const char* dev : {"ixp1", "imq0"})
        for (const auto& p : per_device) want.push_back(std::string("filter add dev ") + dev + " " + p);
    EXPECT_EQ(classes, want);
    EXPECT_EQ(get("/tmp/aqos_macs"), "");
    EXPECT_EQ(get("/tmp/aqos_ips"), "");
    EXPECT_TRUE(run.taken_down.empty());
}

// The class filters match the marks the library gives each class.
TEST_F(Shaping, ClassFiltersMatchTheLibraryMarks) {
    QosRun run = shape();
    for (int cls : {100, 10, 20, 30, 40}) {
        SCOPED_TRACE(cls);
        std::string match = "u32 match mark " + get_tcfmark(cls, 1) + " " + get_tcfmark(cls, 2) +
                            " flowid 1:" + std::to_string(cls);
        EXPECT_EQ(grep(grep(texts(run.tc), "filter add dev imq0 "), match).size(), 1u);
    }
}

// The kernel keeps one protocol per priority of a parent: the IPv6 class
// filters have priorities of their own, and none of the library's filters
// shares a priority with a filter of another protocol on the same device.
TEST_F(Shaping, Ipv6FiltersHaveTheirOwnPriorities) {
    set({{"svqos_macs", "00:11:22:33:44:55 100 200 alice 0 0 |"}, {"svqos_ips", "192.168.1.50 300 400 0 0 |"},
        {"svqos_svcs", "http tcp 80:80 20 |"}});
    for (bool lan : {false, true}) {
        SCOPED_TRACE(lan ? "LAN mode" : "WAN mode");
        QosRun run = shape(lan, true);
        std::map<std::pair<std::string, std::string>, std::set<std::string>> protocols;  // (dev parent prio)
        int v6 = 0;
        for (const auto& c : run.tc) {
            if (c.size() < 10 || c[0] != "filter" || c[1] != "add") continue;
            std::string dev, proto, parent, prio;
            for (size_t i = 2; i + 1 < c.size(); i++) {
                if (c[i] == "dev") dev = c[i + 1];
                if (c[i] == "protocol") proto = c[i + 1];
                if (c[i] == "parent") parent = c[i + 1];
                if (c[i] == "prio") prio = c[i + 1];
            }
            protocols[{dev + " " + parent, prio}].insert(proto);
            v6 += proto == "ipv6";
        }
        EXPECT_EQ(v6, 10) << "five IPv6 class filters on each shaped device";
        for (const auto& [where, protos] : protocols)
            EXPECT_EQ(protos.size(), 1u) << where.first << " prio " << where.second;
    }
}

// Two MAC clients and one address client: class numbers 210, 220, 230 and
// the marks of 213, 223 and 233; the address rules are IPv4 only.
TEST_F(Shaping, ClientBasesAndMarks) {
    set({{"svqos_macs", "00:11:22:33:44:55 100 200 alice 0 0 | 00:11:22:33:44:66 300 400 bob 0 0 |"},
        {"svqos_ips", "192.168.1.50 500 600 0 0 |"}});
    QosRun run = shape(false, true);
    const Words m4 = texts(run.mangle4);
    const std::string m0 = mark0();
    EXPECT_EQ(
        count(m4, "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 " + m0 + " " + mark_rule(213)), 1);
    EXPECT_EQ(
        count(m4, "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:66 " + m0 + " " + mark_rule(223)), 1);
    for (const char* rule : {"-A FILTER_OUT -s", "-A FILTER_OUT -d", "-A FILTER_IN -s", "-A FILTER_IN -d"})
        EXPECT_EQ(count(m4, std::string(rule) + " 192.168.1.50 " + m0 + " " + mark_rule(233)), 1) << rule;
    EXPECT_TRUE(grep(texts(run.mangle6), "192.168.1.50").empty());
    EXPECT_EQ(grep(texts(run.mangle6), "--mac-source").size(), 2u);
    EXPECT_EQ(get("/tmp/aqos_macs"), "00:11:22:33:44:55\n00:11:22:33:44:66\n");
    EXPECT_EQ(get("/tmp/aqos_ips"), "192.168.1.50\n");
    // Every mark a rule sets is one the class filters or the library map.
    for (int cls : {213, 223, 233}) EXPECT_FALSE(grep(m4, mark_rule(cls)).empty()) << cls;
}

// A device with the service "none" gets the default mark in its two chains
// and the RETURN rules; a device naming a service gets no default mark.
TEST_F(Shaping, DeviceChains) {
    set({{"svqos_macs", "00:11:22:33:44:55 100 200 alice 0 0 |"},
        {"svqos_devs", "ixp0 100 200 0 10 none | eth1 100 200 0 20 http |"},
        {"svqos_svcs", "http tcp 80:80 20 |"}});
    QosRun run = shape();
    const Words m4 = texts(run.mangle4);
    const std::string m0 = mark0();
    for (const char* chain : {"FILTER_ixp0_IN", "FILTER_ixp0_OUT", "FILTER_eth1_IN", "FILTER_eth1_OUT"}) {
        SCOPED_TRACE(chain);
        EXPECT_EQ(count(m4, std::string("-N ") + chain), 1);
        EXPECT_EQ(count(m4, std::string("-A ") + chain + " -j RETURN"), 1);
    }
    // ixp0 follows the MAC client (220), eth1 follows ixp0 (230).
    EXPECT_EQ(count(m4, "-A FILTER_ixp0_IN " + m0 + " " + mark_rule(223)), 1);
    EXPECT_EQ(count(m4, "-A FILTER_ixp0_OUT " + m0 + " " + mark_rule(223)), 1);
    EXPECT_TRUE(grep(m4, mark_rule(233)).empty());
    EXPECT_EQ(count(m4, "-A FILTER_IN -i ixp0 -j FILTER_ixp0_IN"), 1);
    EXPECT_EQ(count(m4, "-A FILTER_OUT -o ixp0 -j FILTER_ixp0_OUT"), 1);
    // The chain's default mark comes before its RETURN.
    size_t mark_at = 0, return_at = 0;
    for (size_t i = 0; i < m4.size(); i++) {
        if (m4[i] == "-A FILTER_ixp0_IN " + m0 + " " + mark_rule(223)) mark_at = i;
        if (m4[i] == "-A FILTER_ixp0_IN -j RETURN") return_at = i;
    }
    EXPECT_LT(mark_at, return_at);
}

// A bridged device in LAN mode: taken down while its rules change (once on
// the list), steered by its bridge port; a radio interface stays up.
TEST_F(Shaping, BridgedDevicesInLanMode) {
    set({{"svqos_devs", "ixp0 100 200 0 10 none | wlan0 100 200 0 10 none | br0 1 2 0 10 none |"},
        {"ixp0_bridged", "1"}, {"wlan0_bridged", "1"}, {"br0_bridged", "0"}});
    QosRun run = shape(true);
    EXPECT_EQ(run.taken_down, (std::vector<std::string>{"ixp0"}));
    int flags = -1;
    ASSERT_EQ(sys_if_get_flags("ixp0", &flags), 0);
    EXPECT_EQ(flags & IFF_UP, 0) << "start_qos brings it up again";
    const Words m4 = texts(run.mangle4);
    EXPECT_EQ(count(m4, "-A INPUT -m physdev --physdev-in ixp0 -j IMQ --todev 0"), 1);
    EXPECT_EQ(count(m4, "-A FILTER_IN -m physdev --physdev-in ixp0 -j FILTER_ixp0_IN"), 1);
    EXPECT_EQ(
        count(m4, "-A FILTER_OUT -m physdev --physdev-out ixp0 --physdev-is-bridged -j FILTER_ixp0_OUT"), 1);
    EXPECT_EQ(count(m4, "-A INPUT -i br0 -j IMQ --todev 0"), 1);
    EXPECT_EQ(count(m4, "-A FILTER_IN -i br0 -j FILTER_br0_IN"), 1);
    EXPECT_EQ(count(m4, "-A FILTER_OUT -o br0 -j FILTER_br0_OUT"), 1);
}

// Control packets: one rule for each listed TCP flag and one for ICMP
// (ICMPv6 in the IPv6 twin).
TEST_F(Shaping, ControlPackets) {
    set({{"svqos_pkts", "ACK | ICMP |"}});
    QosRun run = shape(false, true);
    const std::string ack =
        "-A FILTER_OUT -p tcp -m tcp --tcp-flags ACK ACK -m length --length 0:64 -j CLASSIFY --set-class "
        "1:100";
    EXPECT_EQ(grep(texts(run.mangle4), "CLASSIFY"),
        (Words{ack, "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 1:100"}));
    EXPECT_EQ(grep(texts(run.mangle6), "CLASSIFY"),
        (Words{ack, "-A FILTER_OUT -p icmpv6 -j CLASSIFY --set-class 1:100"}));
}

// The services of svqos_svcs in SVQOS_SVCS, by kind; the peer-to-peer
// names map to ipp2p options whatever their case.
TEST_F(Shaping, ServiceRules) {
    struct Case {
        const char* item;
        Words rules;  // after "-A SVQOS_SVCS ", before the mark
        const char* module;
    };
    const std::vector<Case> cases = {
        {"http tcp 80:80 20", {"-p tcp -m tcp --dport 80:80", "-p tcp -m tcp --sport 80:80"}, nullptr},
        {"dns udp 53:53 10", {"-p udp -m udp --dport 53:53", "-p udp -m udp --sport 53:53"}, nullptr},
        {"sip both 5060:5061 10",
            {"-p udp -m udp --dport 5060:5061", "-p udp -m udp --sport 5060:5061",
                "-p tcp -m tcp --dport 5060:5061", "-p tcp -m tcp --sport 5060:5061"},
            nullptr},
        {"skype l7 0:0 30", {"-m layer7 --l7proto skype"}, "xt_layer7"},
        {"netflix dpi 0:0 40", {"-m ndpi --proto netflix"}, "xt_ndpi"},
        {"BitTorrent p2p 0:0 40",
            {"-p tcp -m ipp2p --bit", "-m length --length 0:550 -m layer7 --l7proto bt",
                "-m layer7 --l7proto bt2"},
            "xt_ipp2p"},
        {"gnutella p2p 0:0 40", {"-p tcp -m ipp2p --gnu"}, "xt_ipp2p"},
        {"bearshare p2p 0:0 40", {"-p tcp -m ipp2p --gnu"}, "xt_ipp2p"},
        {"applejuice p2p 0:0 40", {"-p tcp -m ipp2p --apple"}, "xt_ipp2p"},
        {"directconnect p2p 0:0 40", {"-p tcp -m ipp2p --dc"}, "xt_ipp2p"},
        {"edonkey p2p 0:0 40", {"-p tcp -m ipp2p --edk"}, "xt_ipp2p"},
        {"SoulSeek p2p 0:0 40", {"-p tcp -m ipp2p --soul"}, "xt_ipp2p"},
        {"xdcc p2p 0:0 40", {"-p tcp -m ipp2p --xdcc"}, "xt_ipp2p"},
        {"napster p2p 0:0 40", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        SetUp();
        set({{"svqos_svcs", std::string(c.item) + " |"}});
        QosRun run = shape();
        std::string level = split_words(c.item)[3];
        Words want;
        for (const auto& r : c.rules)
            want.push_back("-A SVQOS_SVCS " + r + " " + mark_rule(atoi(level.c_str())));
        want.push_back("-A SVQOS_SVCS -j RETURN");
        EXPECT_EQ(grep(texts(run.mangle4), "-A SVQOS_SVCS "), want);
        if (c.module) {
            EXPECT_TRUE(module_loaded(c.module));
        }
        if (c.rules.empty()) {
            EXPECT_TRUE(logged("napster is no peer-to-peer protocol"));
        }
        TearDown();
    }
}

// NAT loopback marks inside traffic to the WAN address when loopback is
// allowed; OSPF packets stay unclassified in OSPF mode.
TEST_F(Shaping, LoopbackAndOspf) {
    struct Case {
        const char* name;
        Store store;
        const char* wan;
        bool loopback;
    };
    const std::vector<Case> cases = {
        {"loopback allowed", {{"block_loopback", "0"}}, "ixp1", true},
        {"loopback blocked", {{"block_loopback", "1"}}, "ixp1", false},
        {"filter off", {{"block_loopback", "1"}, {"filter", "off"}}, "ixp1", true},
        {"WAN down", {{"block_loopback", "0"}, {"wan_ipaddr", "0.0.0.0"}, {"wan_proto", "disabled"}}, "ixp1",
            false},
        {"a 3G WAN", {{"block_loopback", "0"}}, "wwan0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("/sys/class/net/wwan0/flags", "0x1003\n");
        set(c.store);
        QosRun run;
        run.wan = c.wan;
        run.v6 = true;
        write_shaping_rules(run);
        Words want;
        // Written as iptables-save prints them and deleted first, so that a
        // start of its own finds and replaces the copies of the last one.
        Words dels = {"-D PREROUTING -j FILTER_IN"};
        if (c.loopback) {
            want = {"-A PREROUTING -d 10.0.0.2/32 ! -i ixp1 -j MARK --set-xmark " +
                        get_NFServiceMark("FORWARD", 1),
                "-A PREROUTING -j CONNMARK --save-mark --nfmask 0xffffffff --ctmask 0xffffffff"};
            for (const auto& w : want) dels.push_back("-D" + w.substr(2));
        }
        EXPECT_EQ(grep(texts(run.mangle4), "-A PREROUTING"), want);
        EXPECT_EQ(grep(texts(run.mangle4), "-D PREROUTING"), dels);
        EXPECT_EQ(grep(texts(run.mangle6), "-A PREROUTING").size(), c.loopback ? 1u : 0u);
        TearDown();
    }
    SetUp();
    set({{"wk_mode", "ospf"}});
    QosRun run = shape();
    EXPECT_EQ(grep(texts(run.mangle4), "ospf"),
        (Words{"-A FILTER_OUT -p ospf -j MARK --set-mark " + qos_nfmark(0)}));
}

// Hostile or malformed items: a bad item is left out with a log line, the
// items after it still apply and keep the class numbers of the good ones;
// an item that does not read to its end ends its list.
TEST_F(Shaping, HostileItems) {
    const std::string good_mac = "00:11:22:33:44:55 100 200 u 0 0 |";
    struct Case {
        const char* name;
        Store store;
        const char* log;      // part of the log line naming the item ("" for none)
        Words mac_rules;      // the MAC addresses that got a rule, in order
        Words device_chains;  // the devices that got chains
        size_t services;      // service rules written
    };
    const std::vector<Case> cases = {
        {"a MAC with a shell word", {{"svqos_macs", "00:11:22:33:44:55;reboot 1 2 u 0 0 | " + good_mac}},
            "not a MAC address", {"00:11:22:33:44:55"}, {}, 0},
        {"a MAC like an option", {{"svqos_macs", "--set-mark 1 2 u 0 0 | " + good_mac}}, "not a MAC address",
            {"00:11:22:33:44:55"}, {}, 0},
        {"a negative number", {{"svqos_macs", "00:11:22:33:44:66 -1 2 u 0 0 | " + good_mac}}, "not a number",
            {"00:11:22:33:44:55"}, {}, 0},
        {"a number with a tail", {{"svqos_macs", "00:11:22:33:44:66 1x 2 u 0 0 | " + good_mac}},
            "not a number", {"00:11:22:33:44:55"}, {}, 0},
        {"an item that does not read ends the list",
            {{"svqos_macs", "00:11:22:33:44:66 1 2 u x 0 | " + good_mac}}, "", {}, {}, 0},
        {"an item too short", {{"svqos_macs", "00:11:22:33:44:66 1 2 | " + good_mac}}, "not a number",
            {"00:11:22:33:44:55"}, {}, 0},
        {"a client level that is no class", {{"svqos_macs", "00:11:22:33:44:66 1 2 u 0 15 | " + good_mac}},
            "not a service level", {"00:11:22:33:44:55"}, {}, 0},
        {"a rate above 10 Gbit/s", {{"svqos_macs", "00:11:22:33:44:66 10000001 2 u 0 0 | " + good_mac}},
            "not a number", {"00:11:22:33:44:55"}, {}, 0},
        {"an address that is no network",
            {{"svqos_ips", "192.168.1.0/33 1 2 0 0 | 1.2.3.4 1 2 0 0 |"}, {"svqos_macs", good_mac}},
            "not an address or network", {"00:11:22:33:44:55"}, {}, 0},
        {"a device that is no interface name",
            {{"svqos_devs", "eth0;ls 1 2 0 10 none | ixp0 1 2 0 10 none |"}}, "not an interface name", {},
            {"ixp0"}, 0},
        {"a device named like an option", {{"svqos_devs", "-o 1 2 0 10 none | ixp0 1 2 0 10 none |"}},
            "not an interface name", {}, {"ixp0"}, 0},
        {"a device service like an option", {{"svqos_devs", "eth1 1 2 0 10 --x | ixp0 1 2 0 10 none |"}},
            "not a service name", {}, {"ixp0"}, 0},
        {"a device service level that is no class",
            {{"svqos_devs", "eth1 1 2 0 15 http | ixp0 1 2 0 10 none |"}}, "not a service level", {},
            {"ixp0"}, 0},
        {"a service port range reversed", {{"svqos_svcs", "a tcp 90:80 20 | b tcp 80:90 20 |"}},
            "not a port range", {}, {}, 2},
        {"a service port out of range", {{"svqos_svcs", "a udp 1:70000 20 | b tcp 80:90 20 |"}},
            "not a port range", {}, {}, 2},
        {"a service level that is no class", {{"svqos_svcs", "a tcp 80:80 25 | b tcp 80:90 20 |"}},
            "not a service level", {}, {}, 2},
        {"a service kind with a shell word", {{"svqos_svcs", "a tcp;x 80:80 20 | b tcp 80:90 20 |"}},
            "not a kind of service", {}, {}, 2},
        {"a layer-7 name with a quote", {{"svqos_svcs", "a\"b l7 0:0 20 | b tcp 80:90 20 |"}},
            "not a service name", {}, {}, 2},
        {"a flag that is none", {{"svqos_pkts", "XYZ | ACK |"}}, "not a TCP flag or ICMP", {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set(c.store);
        QosRun run = shape();
        const Words m4 = texts(run.mangle4);
        Words macs;
        for (const auto& l : grep(m4, "--mac-source ")) {
            std::string rest = l.substr(l.find("--mac-source ") + 13);
            macs.push_back(rest.substr(0, rest.find(' ')));
            // The first good client keeps the first class number.
            EXPECT_NE(l.find(mark_rule(213)), std::string::npos) << l;
        }
        EXPECT_EQ(macs, c.mac_rules);
        Words chains;
        for (const auto& l : grep(m4, "-N FILTER_"))
            if (l != "-N FILTER_IN" && l != "-N FILTER_OUT" && l.size() > 13 &&
                l.substr(l.size() - 3) == "_IN")
                chains.push_back(l.substr(10, l.size() - 13));
        EXPECT_EQ(chains, c.device_chains);
        EXPECT_EQ(grep(m4, "-A SVQOS_SVCS -p").size(), c.services);
        if (*c.log) {
            EXPECT_TRUE(logged(c.log));
        }
        if (c.store[0].first == "svqos_pkts") {
            EXPECT_EQ(grep(m4, "CLASSIFY").size(), 1u);
        }
        // No word of a rule is more than one word of the store.
        for (const auto& cmd : run.mangle4)
            for (const auto& w : cmd) EXPECT_TRUE(qos_word_ok(w)) << join(cmd);
        TearDown();
    }
}

}  // namespace

// The class numbers run out after 9990: the clients past it are left out
// (logged) rather than marked for classes the library cannot build.
TEST_F(Shaping, ClientsPastTheLastClassNumberAreLeftOut) {
    std::string ips;
    for (int i = 0; i < 981; i++)
        ips += "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1 1 2 0 0 | ";
    set({{"svqos_ips", ips}});
    QosRun run = shape();
    const Words rules = grep(texts(run.mangle4), "-A FILTER_IN -s ");
    ASSERT_EQ(rules.size(), 979u);
    EXPECT_NE(rules.back().find(mark_rule(9990 + 3)), std::string::npos) << rules.back();
    EXPECT_TRUE(logged("svqos_ips: 2 clients left out"));
}
