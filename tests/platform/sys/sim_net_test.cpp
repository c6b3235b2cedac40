// The simulated network: /sys/class/net in the folder is read back by the
// get calls, updated by the set calls, and missing devices fail as ENODEV.
#include "inprocess.h"

#include <net/if.h>

#include <bit>

using SimTest = testkit::InProcessSim;

// Drives the interface, bridge and route calls against a folder that starts with two Ethernet
// devices, both down. Each test checks three things: the return value with errno, the files under
// /sys/class/net or /proc/net/route, and the trace. Later calls depend on the state earlier ones
// left in the folder, so the order inside a test matters, and the expected trace follows that
// order. Effects are traced even when they fail; reads are not.
class SimNetTest : public SimTest {
protected:
    void SetUp() override {
        // The base class creates and selects the folder that add_if writes into, so it goes first.
        SimTest::SetUp();
        add_if("eth0", "00:11:22:33:44:55");
        add_if("eth1", "00:11:22:33:44:66");
    }
    void add_if(const std::string& name, const std::string& mac) const {
        std::string d = "/sys/class/net/" + name + "/";
        put(d + "address", mac + "\n");
        put(d + "mtu", "1500\n");
        put(d + "tx_queue_len", "1000\n");
        // 0x1002 is IFF_BROADCAST (0x2) with IFF_MULTICAST (0x1000). IFF_UP is missing, which
        // agrees with the operstate "down".
        put(d + "flags", "0x1002\n");
        put(d + "operstate", "down\n");
    }
};

TEST_F(SimNetTest, InterfaceSettingsReadBack) {
    int flags = 0;
    ASSERT_EQ(sys_if_get_flags("eth0", &flags), 0);
    EXPECT_EQ(flags, IFF_BROADCAST | IFF_MULTICAST);

    EXPECT_EQ(sys_if_up("eth0", true), 0);
    // Bringing the device up adds only IFF_UP (0x1) to the stored 0x1002. IFF_RUNNING is not in
    // the file; the get call below reports it for the device that is now up.
    EXPECT_EQ(get("/sys/class/net/eth0/flags"), "0x1003\n");
    EXPECT_EQ(get("/sys/class/net/eth0/operstate"), "up\n");
    ASSERT_EQ(sys_if_get_flags("eth0", &flags), 0);
    EXPECT_EQ(flags, IFF_UP | IFF_BROADCAST | IFF_MULTICAST | IFF_RUNNING);

    // Only the flags SIOCSIFFLAGS can change are taken (multicast is one of
    // them, broadcast and loopback are not).
    EXPECT_EQ(sys_if_set_flags("eth1", IFF_UP | IFF_RUNNING | IFF_LOOPBACK | IFF_PROMISC | IFF_MULTICAST), 0);
    // The request is 0x1149. IFF_RUNNING (0x40) and IFF_LOOPBACK (0x8) are dropped, IFF_UP,
    // IFF_PROMISC (0x100) and IFF_MULTICAST are taken, and the device's own IFF_BROADCAST (0x2)
    // stays: 0x1103.
    EXPECT_EQ(get("/sys/class/net/eth1/flags"), "0x1103\n");
    EXPECT_EQ(sys_if_set_flags("eth1", 0), 0);
    // Clearing everything still leaves broadcast, which a caller cannot change.
    EXPECT_EQ(get("/sys/class/net/eth1/flags"), "0x2\n");
    EXPECT_EQ(get("/sys/class/net/eth1/operstate"), "down\n");

    EXPECT_EQ(sys_if_set_mtu("eth0", 1492), 0);
    EXPECT_EQ(sys_if_get_mtu("eth0"), 1492);
    EXPECT_EQ(sys_if_set_mtu("eth0", 20), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sys_if_set_txqlen("eth0", 64), 0);
    EXPECT_EQ(sys_if_get_txqlen("eth0"), 64);

    // The capital hex digits make no difference to the bytes; the file is expected in lower case.
    const unsigned char mac[6] = {0x00, 0x90, 0x4c, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(sys_if_set_hwaddr("eth0", mac), 0);
    EXPECT_EQ(get("/sys/class/net/eth0/address"), "00:90:4c:ab:cd:ef\n");
    unsigned char back[6] = {};
    ASSERT_EQ(sys_if_get_hwaddr("eth0", back), 0);
    EXPECT_EQ(memcmp(back, mac, 6), 0);

    std::string addr, mask;
    // A device without an address is no error: the call succeeds and both strings are empty.
    ASSERT_EQ(sys_if_get_addr("eth0", &addr, &mask), 0);
    EXPECT_EQ(addr + "|" + mask, "|");
    EXPECT_EQ(sys_if_set_addr("eth0", "192.168.1.1", "255.255.255.0"), 0);
    EXPECT_EQ(sys_if_set_addr("eth0", "", "255.255.0.0"), 0);  // keeps the address
    ASSERT_EQ(sys_if_get_addr("eth0", &addr, &mask), 0);
    EXPECT_EQ(addr + "|" + mask, "192.168.1.1|255.255.0.0");
    EXPECT_EQ(sys_if_set_addr("eth1", "10.0.0.2", ""), 0);  // class netmask
    ASSERT_EQ(sys_if_get_addr("eth1", &addr, &mask), 0);
    EXPECT_EQ(addr + "|" + mask, "10.0.0.2|255.0.0.0");
    EXPECT_EQ(sys_if_set_addr("eth1", "10.0.0.300", ""), -1);
    EXPECT_EQ(errno, EINVAL);

    EXPECT_EQ(sys_if_list(), (std::vector<std::string>{"eth0", "eth1"}));
    EXPECT_TRUE(sys_if_exists("eth0"));
    EXPECT_FALSE(sys_if_exists("eth9"));
    EXPECT_FALSE(sys_if_exists("../eth0"));

    std::vector<std::string> want = {
        R"({"op":"link","ifname":"eth0","up":true})",
        R"({"op":"if_flags","ifname":"eth1","flags":4425})",
        R"({"op":"if_flags","ifname":"eth1","flags":0})",
        R"({"op":"if_mtu","ifname":"eth0","mtu":1492})",
        R"({"op":"if_mtu","ifname":"eth0","mtu":20})",
        R"({"op":"if_txqlen","ifname":"eth0","txqlen":64})",
        R"({"op":"if_hwaddr","ifname":"eth0","hwaddr":"00:90:4c:ab:cd:ef"})",
        R"({"op":"if_addr","ifname":"eth0","addr":"192.168.1.1","netmask":"255.255.255.0"})",
        R"({"op":"if_addr","ifname":"eth0","addr":"","netmask":"255.255.0.0"})",
        R"({"op":"if_addr","ifname":"eth1","addr":"10.0.0.2","netmask":""})",
        R"({"op":"if_addr","ifname":"eth1","addr":"10.0.0.300","netmask":""})",
    };
    EXPECT_EQ(lines(), want);
}

// In the bridge cases the port eth0 exists and only br9 is missing, so ENODEV there is about the
// bridge.
TEST_F(SimNetTest, MissingDevicesFailButAreRecorded) {
    const unsigned char mac[6] = {0, 1, 2, 3, 4, 5};
    int flags;
    unsigned char back[6];
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"up", [] { return sys_if_up("wlan0", true); }},
        {"flags", [] { return sys_if_set_flags("wlan0", IFF_UP); }},
        {"addr", [] { return sys_if_set_addr("wlan0", "10.0.0.1", ""); }},
        {"mtu", [] { return sys_if_set_mtu("wlan0", 1400); }},
        {"txqlen", [] { return sys_if_set_txqlen("wlan0", 10); }},
        {"hwaddr", [&] { return sys_if_set_hwaddr("wlan0", mac); }},
        {"br_addif", [] { return sys_br_addif("br9", "eth0"); }},
        {"br_delif", [] { return sys_br_delif("br9", "eth0"); }},
        {"br_del", [] { return sys_br_del("br9"); }},
        {"route", [] { return sys_route_add("wlan0", 0, "10.1.0.0", "", "255.255.0.0"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that an ENODEV left by the case before cannot pass the check.
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, ENODEV);
    }
    // One trace line for each failed call; the same count after the reads below shows that they
    // added none.
    EXPECT_EQ(lines().size(), std::size(cases));
    // Reads are not effects: they fail without a trace line.
    EXPECT_EQ(sys_if_get_flags("wlan0", &flags), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(sys_if_get_mtu("wlan0"), -1);
    EXPECT_EQ(sys_if_get_txqlen("wlan0"), -1);
    EXPECT_EQ(sys_if_get_hwaddr("wlan0", back), -1);
    EXPECT_EQ(lines().size(), std::size(cases));
}

TEST_F(SimNetTest, Bridges) {
    ASSERT_EQ(sys_br_add("br0"), 0);
    // A name already taken is refused and the existing bridge stays usable for the steps that
    // follow.
    EXPECT_EQ(sys_br_add("br0"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(sys_if_exists("br0"));
    EXPECT_TRUE(sys_exists("/sys/class/net/br0/bridge"));
    EXPECT_EQ(sys_if_get_mtu("br0"), 1500);

    EXPECT_EQ(sys_br_addif("br0", "eth0"), 0);
    EXPECT_EQ(sys_br_addif("br0", "eth1"), 0);
    // eth0 is already a port of br0, and a device can have only one master.
    EXPECT_EQ(sys_br_addif("br0", "eth0"), -1);
    EXPECT_EQ(errno, EBUSY);
    // eth1 is no bridge. eth0 is also still in br0, so this result shows that the bridge is
    // checked before the port.
    EXPECT_EQ(sys_br_addif("eth1", "eth0"), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    std::vector<std::string> ports;
    ASSERT_EQ(sys_list_dir("/sys/class/net/br0/brif", &ports), 0);
    // A directory listing has no promised order.
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"eth0", "eth1"}));
    std::string master;
    ASSERT_TRUE(sys_readlink("/sys/class/net/eth0/master", &master));
    // The link is relative to the port's own folder, so it does not contain the simulation root.
    EXPECT_EQ(master, "../br0");

    EXPECT_EQ(sys_br_delif("br0", "eth0"), 0);
    // The bridge exists but eth0 is no longer its port, which gives EINVAL and not ENODEV.
    EXPECT_EQ(sys_br_delif("br0", "eth0"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(sys_exists("/sys/class/net/eth0/master"));

    EXPECT_EQ(sys_if_up("br0", true), 0);
    EXPECT_EQ(sys_br_del("br0"), -1);  // the kernel keeps a bridge that is up
    EXPECT_EQ(errno, EBUSY);
    // The bridge has to go down first, or the deletion further on would fail with EBUSY again.
    EXPECT_EQ(sys_if_up("br0", false), 0);
    EXPECT_EQ(sys_br_del("eth1"), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(sys_br_del("br0"), 0);
    EXPECT_FALSE(sys_if_exists("br0"));
    // eth1 was still a port when br0 was deleted, so the deletion itself has to release it.
    EXPECT_FALSE(sys_exists("/sys/class/net/eth1/master"));

    // The second br_add, the repeated br_addif and the refused deletions are listed too, since
    // failed effects are recorded like the others.
    std::vector<std::string> want = {
        R"({"op":"br_add","bridge":"br0"})",
        R"({"op":"br_add","bridge":"br0"})",
        R"({"op":"br_addif","bridge":"br0","ifname":"eth0"})",
        R"({"op":"br_addif","bridge":"br0","ifname":"eth1"})",
        R"({"op":"br_addif","bridge":"br0","ifname":"eth0"})",
        R"({"op":"br_addif","bridge":"eth1","ifname":"eth0"})",
        R"({"op":"br_delif","bridge":"br0","ifname":"eth0"})",
        R"({"op":"br_delif","bridge":"br0","ifname":"eth0"})",
        R"({"op":"link","ifname":"br0","up":true})",
        R"({"op":"br_del","bridge":"br0"})",
        R"({"op":"link","ifname":"br0","up":false})",
        R"({"op":"br_del","bridge":"eth1"})",
        R"({"op":"br_del","bridge":"br0"})",
    };
    EXPECT_EQ(lines(), want);
}

// The address 0.0.0.0 takes the device's address away, as the kernel does.
TEST_F(SimNetTest, TheAddressZeroRemovesTheAddress) {
    ASSERT_EQ(sys_if_set_addr("eth0", "192.168.5.1", "255.255.255.0"), 0);
    EXPECT_EQ(sys_if_set_addr("eth0", "0.0.0.0", ""), 0);
    // Filled beforehand, so that the empty results prove the call clears both strings.
    std::string addr = "x", mask = "x";
    ASSERT_EQ(sys_if_get_addr("eth0", &addr, &mask), 0);
    EXPECT_EQ(addr, "");
    EXPECT_EQ(mask, "");
    EXPECT_FALSE(sys_exists("/sys/class/net/eth0/ipv4"));
    // eth1 never had an address: removing nothing succeeds, and the netmask given with it creates
    // no entry.
    EXPECT_EQ(sys_if_set_addr("eth1", "0.0.0.0", "255.0.0.0"), 0);
    EXPECT_FALSE(sys_exists("/sys/class/net/eth1/ipv4"));
    // The device is still looked up first, so a missing one fails even when there is only
    // something to remove.
    EXPECT_EQ(sys_if_set_addr("wlan9", "0.0.0.0", ""), -1);
    EXPECT_EQ(errno, ENODEV);
}

// A bridge's address follows the lowest address of its ports until one is
// set on it, as the kernel's does; a new bridge and a new port carry the
// kernel's attributes.
TEST_F(SimNetTest, ABridgeTakesTheAddressOfItsPortsUntilOneIsSet) {
    ASSERT_EQ(sys_br_add("br0"), 0);
    // The address the bridge was made with, kept to show at the end that it does not come back.
    const std::string own = get("/sys/class/net/br0/address");
    for (const char* a : {"stp_state", "max_age", "forward_delay", "hello_time", "priority"})
        EXPECT_TRUE(sys_exists(std::string("/sys/class/net/br0/bridge/") + a)) << a;
    EXPECT_EQ(get("/sys/class/net/br0/bridge/max_age"), "2000\n");

    ASSERT_EQ(sys_br_addif("br0", "eth1"), 0);
    // With a single port the lowest address is simply that port's.
    EXPECT_EQ(get("/sys/class/net/br0/address"), "00:11:22:33:44:66\n");
    for (const char* a : {"priority", "path_cost", "hairpin_mode", "root_block", "bpdu_guard"})
        EXPECT_TRUE(sys_exists(std::string("/sys/class/net/eth1/brport/") + a)) << a;
    ASSERT_EQ(sys_br_addif("br0", "eth0"), 0);
    // eth0 ends in 55 and eth1 in 66, so the newly added port is now the lowest.
    EXPECT_EQ(get("/sys/class/net/br0/address"), "00:11:22:33:44:55\n");
    // A port's new address moves the bridge's.
    const unsigned char low[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
    ASSERT_EQ(sys_if_set_hwaddr("eth1", low), 0);
    // eth1 now ends in 01, below the 55 of eth0, so the bridge follows it without a port being
    // added or removed.
    EXPECT_EQ(get("/sys/class/net/br0/address"), "00:11:22:33:44:01\n");
    ASSERT_EQ(sys_br_delif("br0", "eth1"), 0);
    // The lowest port has left, and the address is worked out again from eth0 alone.
    EXPECT_EQ(get("/sys/class/net/br0/address"), "00:11:22:33:44:55\n");
    // The last port gone, the bridge keeps what it had.
    ASSERT_EQ(sys_br_delif("br0", "eth0"), 0);
    EXPECT_EQ(get("/sys/class/net/br0/address"), "00:11:22:33:44:55\n");
    EXPECT_NE(own, get("/sys/class/net/br0/address"));

    // An address set on the bridge stays, whatever its ports.
    const unsigned char set[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
    // This address is higher than eth0's 00:11:22:33:44:55. If the bridge still took the lowest
    // port address, adding eth0 would replace it.
    ASSERT_EQ(sys_if_set_hwaddr("br0", set), 0);
    ASSERT_EQ(sys_br_addif("br0", "eth0"), 0);
    EXPECT_EQ(get("/sys/class/net/br0/address"), "02:00:00:00:00:09\n");
}

TEST_F(SimNetTest, Routes) {
    // This on-link route has to come first: the default route below needs it to reach its gateway.
    EXPECT_EQ(sys_route_add("eth0", 0, "192.168.1.0", "", "255.255.255.0"), 0);
    EXPECT_EQ(sys_route_add("eth0", 0, "192.168.1.0", "", "255.255.255.0"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(sys_route_add("", 0, "", "192.168.1.254", ""), 0);  // default route
    // No on-link route covers 172.16.0.1. The default route would match it but itself goes through
    // a gateway, so it does not make this one reachable.
    EXPECT_EQ(sys_route_add("", 0, "10.0.0.0", "172.16.0.1", "255.0.0.0"), -1);
    EXPECT_EQ(errno, ENETUNREACH);
    std::string table = get("/proc/net/route");
    // The kernel prints each address as the hexadecimal of its 32-bit word
    // in the host's byte order.
    const bool little = std::endian::native == std::endian::little;
    const std::string net = little ? "0001A8C0" : "C0A80100";
    const std::string mask = little ? "00FFFFFF" : "FFFFFF00";
    const std::string gateway = little ? "FE01A8C0" : "C0A801FE";
    // Flags 0001 is a route that is up, 0003 one that is up and uses a gateway. The default route
    // has destination and mask zero. The two refused additions leave no row.
    EXPECT_EQ(table,
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t" +
            net + "\t00000000\t0001\t0\t0\t0\t" + mask +
            "\t0\t0\t0\n"
            "eth0\t00000000\t" +
            gateway + "\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    // Empty destination and netmask mean the default route here, not any route: the second attempt
    // finds nothing although the eth0 network route is still there.
    EXPECT_EQ(sys_route_del("", 0, "", "", ""), 0);
    EXPECT_EQ(sys_route_del("", 0, "", "", ""), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(sys_route_del("eth0", 0, "192.168.1.0", "", "255.255.255.0"), 0);
    EXPECT_EQ(lines().front(),
        R"({"op":"route_add","ifname":"eth0","metric":0,"dest":"192.168.1.0","gateway":"","netmask":"255.255.255.0"})");
    // Four additions and three deletions, the failed ones included; reading the table adds no
    // line.
    EXPECT_EQ(lines().size(), 7u);
}
