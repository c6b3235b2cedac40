// The DHCP road of the WAN on a real kernel, inside namespaces of its own
// (tests/ns-run, with a host-name namespace too): the router is this
// test's network namespace, its WAN port ixp1 a veth to an "isp" namespace
// where dnsmasq is the ISP's DHCP server.
//
//   router  ixp1 (DHCP) -- eth0 10.77.0.1  isp (dnsmasq: 10.77.0.50-60,
//                                           routers 10.77.0.1 10.77.0.254)
//
// `service wan_boot start` with wan_proto "dhcp" runs the real busybox
// udhcpc; its events reach the program through the /tmp/udhcpc hook link
// (to /sbin/rc, which an overlay on /usr/sbin of this mount namespace
// points at the built program).  The bound event publishes the lease,
// installs the default route and runs wan_done; a renew keeps everything;
// a release (deconfig) clears the published keys and the default route.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "../firewall/livenet.h"
#include "testkit.h"

namespace {

using livenet::capture;
using livenet::sh;

const char* const kDir = "/tmp/wan-core-live";

std::string nvget(const std::string& key) {
    std::string v = capture(testkit::nvram_bin() + " get " + key);
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s;
}

pid_t pid_in(const std::string& path) {
    std::string s = read_file(path);
    return s.empty() ? 0 : static_cast<pid_t>(atol(s.c_str()));
}

// A process that runs (this test is the namespace's first process, so an
// ended daemon may stay a zombie of it).
bool alive(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Waits up to `seconds` for cond.
template <typename F>
bool wait_for(F cond, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return cond();
}

std::string default_route() {
    auto j = nlohmann::json::parse(capture("ip -j -4 route show default"));
    if (j.empty()) return "";
    return j[0].value("gateway", "") + " dev " + j[0].value("dev", "");
}

std::string ipv4_of(const std::string& ifname) {
    auto j = nlohmann::json::parse(capture("ip -j -4 addr show dev " + ifname));
    if (j.empty()) return "";
    for (auto& a : j[0]["addr_info"])
        return a.value("local", "") + "/" + std::to_string(a.value("prefixlen", 0));
    return "";
}

class WanCoreLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        if (sh("command -v busybox >/dev/null && command -v dnsmasq >/dev/null") != 0)
            GTEST_SKIP() << "busybox or dnsmasq missing";
        std::string dir = kDir;
        ASSERT_EQ(sh("mkdir -p " + dir), 0);
        livenet::stub_module_loaders(dir + "/bin");
        // udhcpc is busybox's; /sbin/rc is the program (the hook links
        // lead there), in an overlay that vanishes with the namespace.
        ASSERT_EQ(
            sh("set -e\n"
               "d=" +
                dir +
                "\n"
                "ln -sfn \"$(command -v busybox)\" $d/bin/udhcpc\n"
                "mkdir -p $d/sbin-upper $d/sbin-work\n"
                "ln -sfn " +
                testkit::service_bin() +
                " $d/sbin-upper/rc\n"
                "mount -t overlay overlay -o "
                "lowerdir=/usr/sbin,upperdir=$d/sbin-upper,workdir=$d/sbin-work /usr/sbin\n"
                "ip netns add isp\n"
                "ip link add ixp1 type veth peer name eth0 netns isp\n"
                "ip -n isp link set lo up; ip -n isp link set eth0 up\n"
                "ip -n isp addr add 10.77.0.1/24 dev eth0\n"
                // The ISP's server under a name of its own: the router
                // stops every "dnsmasq" when it restarts its own.
                "cp \"$(command -v dnsmasq)\" $d/bin/isp-dhcpd\n"
                "ip netns exec isp $d/bin/isp-dhcpd --conf-file=/dev/null --port=0 --no-resolv --no-hosts"
                " --interface=eth0 --bind-interfaces --no-ping --dhcp-authoritative"
                " --dhcp-range=10.77.0.50,10.77.0.60,255.255.255.0,2m"
                " --dhcp-option=option:router,10.77.0.1,10.77.0.254"
                " --dhcp-option=option:dns-server,10.77.0.1 --dhcp-option=option:domain-name,isp.test"
                " --dhcp-option=121,10.9.0.0/16,10.77.0.1"
                " --pid-file=$d/dnsmasq.pid --dhcp-leasefile=$d/dnsmasq.leases\n"),
            0);
        auto r = testkit::run(
            {testkit::nvram_bin(), "set", "wan_proto=dhcp", "wan_ifname=ixp1", "lan_ifname=br0",
                "lan_ipaddr=192.168.77.1", "lan_netmask=255.255.255.0",
                "wan_hostname=", "router_name=", "wan_domain=", "wan_get_domain=", "ipv6_enable=0"},
            "");
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static void TearDownTestSuite() {
        // Only the processes this test started, by their ids.
        for (const char* f : {"/var/run/udhcpc.pid", "/tmp/wan-core-live/dnsmasq.pid"}) {
            pid_t p = pid_in(f);
            if (p > 1) kill(p, SIGTERM);
        }
    }
};

TEST_F(WanCoreLive, BoundRenewAndDeconfigWithARealServer) {
    auto r = testkit::run({testkit::service_bin(), "wan_boot", "start"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(wait_for([] { return nvget("wanup") == "1"; }, 20)) << "no bound event reached wan_done";

    std::string ip = nvget("wan_ipaddr");
    EXPECT_EQ(ip.rfind("10.77.0.", 0), 0u) << ip;
    EXPECT_EQ(nvget("wan_netmask"), "255.255.255.0");
    // dnsmasq offers two routers; busybox passes both, the first is the gateway.
    EXPECT_EQ(nvget("wan_gateway"), "10.77.0.1");
    EXPECT_EQ(nvget("wan_get_dns"), "10.77.0.1");
    EXPECT_EQ(nvget("wan_get_domain"), "isp.test");
    EXPECT_EQ(nvget("wan_lease"), "120");
    EXPECT_EQ(nvget("dhcpc_done"), "1");
    EXPECT_EQ(ipv4_of("ixp1"), ip + "/24");
    EXPECT_EQ(default_route(), "10.77.0.1 dev ixp1");
    EXPECT_EQ(sh("ping -c1 -W2 10.77.0.1 >/dev/null"), 0);
    // The lease's classless route, as busybox passes it, in the program's
    // own route script.
    EXPECT_EQ(
        read_file("/tmp/udhcpstaticroutes"), "#!/bin/sh\nip route add 10.9.0.0/16 via 10.77.0.1 dev ixp1\n");
    pid_t client = pid_in("/var/run/udhcpc.pid");
    ASSERT_GT(client, 1);

    // A renew (SIGUSR1) brings the same lease: everything stays.
    std::string expires = read_file("/tmp/udhcpc.expires");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(kill(client, SIGUSR1), 0);
    EXPECT_TRUE(wait_for([&] { return read_file("/tmp/udhcpc.expires") != expires; }, 10))
        << "no renew event";
    EXPECT_EQ(nvget("wan_ipaddr"), ip);
    EXPECT_EQ(nvget("wan_gateway"), "10.77.0.1");
    EXPECT_EQ(default_route(), "10.77.0.1 dev ixp1");
    EXPECT_EQ(sh("ping -c1 -W2 10.77.0.1 >/dev/null"), 0);

    // A release (SIGUSR2) withdraws the lease: the deconfig event clears it.
    ASSERT_EQ(kill(client, SIGUSR2), 0);
    EXPECT_TRUE(wait_for([] { return nvget("wan_ipaddr") == "0.0.0.0"; }, 10)) << "no deconfig event";
    EXPECT_EQ(nvget("wan_gateway"), "0.0.0.0");
    EXPECT_EQ(nvget("wan_netmask"), "0.0.0.0");
    EXPECT_EQ(nvget("wan_get_dns"), "");
    EXPECT_EQ(nvget("wan_lease"), "0");
    EXPECT_EQ(default_route(), "");
    EXPECT_EQ(ipv4_of("ixp1"), "");

    // The client's stop finds the real busybox process behind its pid file.
    auto stop = testkit::run({testkit::service_bin(), "dhcpc", "stop"}, "");
    ASSERT_EQ(stop.status, 0) << stop.err;
    EXPECT_TRUE(wait_for([&] { return !alive(client); }, 5)) << "udhcpc still runs";
}

}  // namespace
