// The connection start of the built program on a simulated IXP4xx board
// (WAN port ixp1): the method each wan_proto starts, the MTU clamping in
// the store and on the device, the MAC address the WAN device gets, the
// keys it publishes, and hostile values in the keys it reads.  The PPP
// links themselves are another file's; only what the start does around
// them is judged here.
#include <gtest/gtest.h>

#include "core_kit.h"

namespace {

using wankit::Words;

const std::string kBaseOptions =
    "udhcpc -i ixp1 -p /var/run/udhcpc.pid -s /tmp/udhcpc -O routes -O msstaticroutes -O staticroutes";

class WanStart : public wankit::WanSim {
protected:
    testkit::Result start(const char* service = "wan_boot") {
        auto r = run({service, "start"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    Words on(const std::string& prefix) {
        Words out;
        for (auto& i : interfaces())
            if (i.rfind(prefix, 0) == 0) out.push_back(i);
        return out;
    }
};

TEST_F(WanStart, TheMethodOfEachConnectionType) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        bool client;       // udhcpc started
        bool wan_done;     // reached from the start itself
        const char* addr;  // address set on ixp1, or ""
    };
    const Case cases[] = {
        {"dhcp", {{"wan_proto", "dhcp"}}, true, false, ""},
        {"static", {{"wan_proto", "static"}, {"wan_ipaddr", "10.1.0.2"}, {"wan_netmask", "255.255.255.0"}},
            false, true, "addr ixp1 10.1.0.2 255.255.255.0"},
        {"static 0.0.0.0 still runs",
            {{"wan_proto", "static"}, {"wan_ipaddr", "0.0.0.0"}, {"wan_netmask", "0.0.0.0"}}, false, true,
            "addr ixp1 0.0.0.0 0.0.0.0"},
        {"an unknown type is static",
            {{"wan_proto", "3gx"}, {"wan_ipaddr", "10.1.0.2"}, {"wan_netmask", "255.255.0.0"}}, false, true,
            "addr ixp1 10.1.0.2 255.255.0.0"},
        {"a hostile static address is refused",
            {{"wan_proto", "static"}, {"wan_ipaddr", "10.1.0.2 netmask 0.0.0.0"},
                {"wan_netmask", "255.255.255.0"}},
            false, true, ""},
        {"l2tp over DHCP", {{"wan_proto", "l2tp"}, {"l2tp_use_dhcp", "1"}}, true, false, ""},
        {"dual access over DHCP", {{"wan_proto", "pppoe_dual"}, {"pptp_use_dhcp", "1"}}, true, false, ""},
        {"disabled", {{"wan_proto", "disabled"}}, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        set({{"pppd_pppifname", "ppp9"}, {"wan_get_dns", "9.9.9.9"}});
        set(c.settings);
        start();
        EXPECT_EQ(ran_starting("udhcpc -i ixp1 "), c.client);
        EXPECT_EQ(wan_done_ran(), c.wan_done);
        auto addrs = on("addr ");
        if (*c.addr) {
            EXPECT_EQ(addrs, Words{c.addr});
        } else {
            EXPECT_TRUE(addrs.empty());
        }
        if (c.settings.at("wan_proto") != "disabled") {
            EXPECT_EQ(get("pppd_pppifname"), "");
            EXPECT_EQ(ran_starting("gratarp"), !c.client);
        }
        if (c.client && c.settings.at("wan_proto") != "dhcp") {
            EXPECT_EQ(get("wan_get_dns"), "");
        }
        // The firewall is built first, whatever the type.
        auto s = scenario::debug_lines(sim);
        EXPECT_NE(std::find(s.begin(), s.end(), "call start for wan_boot"), s.end());
        EXPECT_TRUE(ran("iptables-restore /tmp/.ipt"));
    }
}

TEST_F(WanStart, MtuClampingInTheStoreAndOnTheDevice) {
    struct Case {
        const char* proto;
        const char* mtu_enable;
        const char* wan_mtu;
        const char* ixp1_mtu;  // the port's configured MTU, "" for none (1500)
        const char* stored_enable;
        const char* stored_mtu;
        int device;
    };
    const Case cases[] = {
        {"pppoe", "0", "1500", "", "1", "1492", 1500},
        {"pppoe", "1", "1500", "", "1", "1492", 1500},
        {"pppoe", "1", "400", "1480", "1", "576", 1480},
        {"pptp", "1", "1500", "", "1", "1460", 1500},
        {"l2tp", "0", "1000", "", "0", "1200", 1500},
        {"static", "0", "1400", "", "0", "1500", 1500},
        {"static", "0", "1400", "1400", "0", "1500", 1400},
        {"static", "1", "1400", "", "1", "1400", 1400},
        {"dhcp", "1", "100", "", "1", "576", 576},
        {"dhcp", "1", "1400;reboot", "", "1", "1400;reboot", 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.proto) + " mtu_enable " + c.mtu_enable + " wan_mtu " + c.wan_mtu);
        fresh();
        set({{"wan_proto", c.proto}, {"mtu_enable", c.mtu_enable}, {"wan_mtu", c.wan_mtu},
            {"wan_ipaddr", "10.1.0.2"}, {"wan_netmask", "255.255.255.0"}});
        if (*c.ixp1_mtu) set({{"ixp1_mtu", c.ixp1_mtu}});
        start();
        EXPECT_EQ(get("mtu_enable"), c.stored_enable);
        EXPECT_EQ(get("wan_mtu"), c.stored_mtu);
        EXPECT_EQ(on("mtu "), Words{"mtu ixp1 " + std::to_string(c.device)});
    }
}

TEST_F(WanStart, TheWanMacAddress) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        bool station;
        const char* mac;  // written to ixp1, "" for none
    };
    const Case cases[] = {
        {"a cloned MAC", {{"mac_clone_enable", "1"}, {"def_hwaddr", "02:11:22:33:44:55"}}, false,
            "02:11:22:33:44:55"},
        {"cloning of an all-zero MAC falls back",
            {{"mac_clone_enable", "1"}, {"def_hwaddr", "00:00:00:00:00:00"}, {"wan_hwaddr", ""}}, false,
            "WAN"},
        {"a hostile cloned MAC falls back",
            {{"mac_clone_enable", "1"}, {"def_hwaddr", "02:11:22:33:44:55 -x"}}, false, "WAN"},
        {"cloning off", {{"mac_clone_enable", "0"}, {"def_hwaddr", "02:11:22:33:44:55"}}, false, "WAN"},
        {"a station as the WAN gets none", {{"wlan0_mode", "sta"}}, true, ""},
    };
    // The WAN MAC of the LAN start on this board, for the fall-back cases.
    std::string wan_mac;
    {
        set({{"wan_proto", "dhcp"}});
        start();
        auto hw = on("hwaddr ");
        ASSERT_EQ(hw.size(), 1u);
        wan_mac = hw[0].substr(std::string("hwaddr ixp1 ").size());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.station) {
            sim.write("/sys/class/ieee80211/phy0/index", "0\n");
            sim.write("/sys/class/net/wlan0/phy80211/name", "phy0\n");
            sim.write("/sys/class/net/wlan0/address", "00:0d:b9:1a:2c:40\n");
            sim.write("/sys/class/net/wlan0/flags", "0x1002\n");
            sim.write("/sys/class/net/wlan0/mtu", "1500\n");
        }
        set({{"wan_proto", "dhcp"}});
        set(c.settings);
        start();
        std::string expected = std::string(c.mac) == "WAN" ? wan_mac : c.mac;
        Words hw;
        for (auto& h : on("hwaddr ")) hw.push_back(h);
        if (expected.empty()) {
            EXPECT_TRUE(hw.empty());
        } else {
            Words want{"hwaddr ixp1 " + expected};
            for (auto& ch : want[0]) ch = static_cast<char>(tolower(ch));
            for (auto& h : hw)
                for (auto& ch : h) ch = static_cast<char>(tolower(ch));
            EXPECT_EQ(hw, want);
        }
    }
}

TEST_F(WanStart, PublishedKeysAndPortFlags) {
    set({{"wan_proto", "dhcp"}, {"wan_hwaddr", ""}});
    start();
    EXPECT_EQ(get("wan_hwaddr"), "00:0D:B9:1A:2B:31");
    // The port takes every frame (allmulti, promisc) before it is set up,
    // then comes up.
    auto f = sim.trace_ops("if_flags");
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].value("ifname", ""), "ixp1");
    const int allmulti_promisc = 0x200 | 0x100;  // IFF_ALLMULTI | IFF_PROMISC
    EXPECT_EQ(f[0].value("flags", 0) & allmulti_promisc, allmulti_promisc);
    EXPECT_EQ(on("up ").back(), "up ixp1");
    EXPECT_TRUE(sim.exists("/tmp/udhcpc"));
}

TEST_F(WanStart, AWirelessInfrastructureLinkAndItsSsid) {
    struct Case {
        const char* ssid;
        bool ssid_run;
    };
    const Case cases[] = {{"home net", true}, {"-x", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        fresh();
        set({{"wan_proto", "dhcp"}, {"wl0_mode", "infra"}, {"wl0_ssid", c.ssid}});
        start();
        EXPECT_TRUE(ran("wl infra 0"));
        EXPECT_EQ(ran(std::string("wl ssid ") + c.ssid), c.ssid_run);
        EXPECT_EQ(ran_starting("wl ssid"), c.ssid_run);
    }
}

TEST_F(WanStart, AStationThatIsNotThereIsWaitedForTenSeconds) {
    sim.write("/sys/class/ieee80211/phy0/index", "0\n");
    set({{"wan_proto", "dhcp"}, {"wlan0_mode", "sta"}});
    start();
    size_t sleeps = 0;
    for (auto& e : sim.trace_ops("sleep")) sleeps += e.value("usec", 0L) == 1000000;
    EXPECT_EQ(sleeps, 10u);
}

TEST_F(WanStart, HostNameAndHostileNames) {
    struct Case {
        const char* hostname;
        bool set_name;
    };
    const Case cases[] = {{"gw1", true}, {"gw1;reboot", false}, {"-gw", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostname);
        fresh();
        set({{"wan_proto", "dhcp"}, {"wan_hostname", c.hostname}, {"router_name", ""}});
        start();
        auto names = sim.trace_ops("hostname");
        EXPECT_EQ(!names.empty() && names[0].value("name", "") == c.hostname, c.set_name);
        if (!c.set_name) {
            EXPECT_TRUE(logged("refused host name"));
        }
        EXPECT_EQ(everything_run().find("reboot"), std::string::npos);
    }
}

}  // namespace

namespace {

// Every key the start and the events read, hostile: nothing of it runs,
// no secret reaches a command line or the log, and the start still ends.
TEST_F(WanStart, HostileKeysAndSecrets) {
    const std::string hostile = "x;reboot\n-f `reboot` $(reboot)";
    const char* const keys[] = {"wan_hostname", "dhcpc_vendorclass", "dhcp_userclass", "dhcp_authentication",
        "dhcp_clientid", "dhcpc_requestip", "def_hwaddr", "et0macaddr", "et1macaddr", "wan_mtu", "wl0_ssid",
        "wan_ipaddr", "wan_netmask", "wan_gateway", "pptp_get_ip", "l2tp_get_ip", "pptp_server_ip",
        "l2tp_server_ip", "wan_gateway_buf", "pptp_ifname", "ipv6_prefix", "ipv6_addr", "ipv6_pf_len",
        "ipv6_tun_upd_url", "pptp_server_name", "l2tp_server_name", "wan_ipaddr_static", "wan_netmask_static",
        "pptp_wan_gateway_static", "wan_iface", "wan_ifname_1", "router_name", "wan_domain", "ppp_byte_in"};
    for (const char* proto :
        {"dhcp", "dhcp_auth", "static", "disabled", "heartbeat", "pppoe", "pptp", "l2tp", "pppoe_dual"}) {
        SCOPED_TRACE(proto);
        fresh();
        for (const char* k : keys) set({{k, hostile}});
        set({{"wan_proto", proto}, {"mac_clone_enable", "1"}, {"wl0_mode", "infra"}, {"ipv6_enable", "1"},
            {"ipv6_typ", "ipv6native"}, {"pptp_use_dhcp", "1"}, {"l2tp_use_dhcp", "1"}, {"ppp_traffic", "1"},
            {"ppp_username", "user-SECRET"}, {"ppp_passwd", "pass-SECRET"}, {"ppp_demand", "1"}});
        std::string all, trace;
        auto collect = [&] {
            all += everything_run();
            trace += sim.read("/trace.jsonl");
        };
        start();
        collect();
        ASSERT_EQ(dhcp_event("bound", wankit::lease()).status, 0);
        collect();
        env({{"IFNAME", "ppp0"}, {"IPLOCAL", "10.2.0.5"}, {"IPREMOTE", "10.2.0.1"}, {"DNS1", hostile}});
        run({"ipup", "main", "ppp0"});
        collect();
        run({"ipdown", "main", "ppp0"});
        collect();
        run({"wan", "stop"});
        collect();
        EXPECT_EQ(all.find("reboot"), std::string::npos) << all;
        // Neither the programs run nor the log lines carry a secret.
        EXPECT_EQ(trace.find("SECRET"), std::string::npos);
        EXPECT_GT(trace.size(), 1000u);
    }
}

}  // namespace

namespace {

// The scheduled redial changes only the PPP links: a DHCP WAN starts as at
// boot.
TEST_F(WanStart, TheRedialStartsTheSameClient) {
    set({{"wan_proto", "dhcp"}, {"wan_hostname", "gw1"}});
    for (const char* service : {"wan_boot", "wan_redial"}) {
        SCOPED_TRACE(service);
        start(service);
        EXPECT_TRUE(ran(kBaseOptions + " -x hostname:gw1"));
        EXPECT_TRUE(sim.exists("/tmp/udhcpc"));
    }
}

}  // namespace

namespace {

// Dual access with a static transport: the plain access on the WAN port,
// the resolvers reached through its gateway, and no default route through
// it (the PPPoE link carries that).
TEST_F(WanStart, DualAccessWithAStaticTransport) {
    set({{"wan_proto", "pppoe_dual"}, {"pptp_use_dhcp", "0"}, {"wan_iface", "ixp1"},
        {"wan_ipaddr_static", "10.5.0.2"}, {"wan_netmask_static", "255.255.255.0"},
        {"pptp_wan_gateway_static", "10.5.0.1"}, {"wan_dns", "10.5.0.53"}, {"wan_get_dns", ""},
        {"pptp_iptv", "1"}});
    start();
    // The WAN start gives the port its address, and the link start gives
    // it again before it writes the PPPoE file.
    EXPECT_EQ(on("addr "), (Words{"addr ixp1 10.5.0.2 255.255.255.0", "addr ixp1 10.5.0.2 255.255.255.0"}));
    auto rs = routes();
    EXPECT_NE(std::find(rs.begin(), rs.end(), "add ixp1 10.5.0.53 10.5.0.1 255.255.255.255"), rs.end());
    EXPECT_NE(std::find(rs.begin(), rs.end(), "del ixp1 0.0.0.0 10.5.0.1 0.0.0.0"), rs.end());
    EXPECT_EQ(get("tvnicfrom"), "ixp1");
    EXPECT_FALSE(ran_starting("udhcpc"));
}

}  // namespace
