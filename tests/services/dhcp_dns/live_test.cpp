// dnsmasq started by the program on a real kernel, inside namespaces of
// its own (tests/ns-run): the router is this test's network namespace,
// with br0 bridging ixp0 to a LAN client and ixp1 to a second client whose
// MAC address has a static lease.
//
//   client  (eth0, any MAC)         -- ixp0 [br0 192.168.1.1]  router
//   printer (eth0, 02:00:00:00:00:50) -- ixp1 [br0]
//
// As on the router's root file system, /etc/hosts is a link to /tmp/hosts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../firewall/livenet.h"
#include "testkit.h"

namespace {

using livenet::capture;
using livenet::sh;
using Words = std::vector<std::string>;

testkit::Result live(const Words& argv) { return testkit::run(argv, ""); }

// The udhcpc script: each event as "EVENT ip=... router=... dns=...", and
// the address of a lease put on the client's interface.
const char* const kScript =
    "#!/bin/sh\necho \"$1 ip=$ip router=$router dns=$dns domain=$domain\" >>/tmp/udhcpc/events\n"
    "[ \"$1\" = bound ] && ip addr flush dev \"$interface\" && ip addr add \"$ip/${mask:-24}\" dev "
    "\"$interface\"\n"
    "exit 0\n";

class DnsmasqLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        ASSERT_EQ(sh("set -e\n"
                     ": >/etc/rfc6761.conf; printf '#!/bin/sh\\n' >/etc/lease_update.sh\n"
                     "ln -sf /tmp/hosts /etc/hosts; mkdir -p /var/run\n"
                     "ip netns add client; ip netns add printer\n"
                     "ip link add ixp0 type veth peer name eth0 netns client\n"
                     "ip link add ixp1 type veth peer name eth0 netns printer\n"
                     "ip -n printer link set eth0 address 02:00:00:00:00:50\n"
                     "for n in client printer; do ip -n $n link set lo up; ip -n $n link set eth0 up; done\n"
                     "ip link add br0 type bridge; ip link set ixp0 master br0; ip link set ixp1 master br0\n"
                     "ip link set ixp0 up; ip link set ixp1 up; ip link set br0 up\n"
                     "ip addr add 192.168.1.1/24 dev br0\n"
                     "mkdir -p /tmp/udhcpc\n"),
            0);
        FILE* f = fopen("/tmp/udhcpc/script", "w");
        ASSERT_NE(f, nullptr);
        fputs(kScript, f);
        fclose(f);
        ASSERT_EQ(sh("chmod 755 /tmp/udhcpc/script"), 0);
        auto r = live({testkit::nvram_bin(), "set", "lan_ifname=br0", "lan_proto=dhcp",
            "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0", "dhcp_start=192.168.1.100", "dhcp_num=10",
            "dhcp_lease=60", "router_name=gw", "lan_domain=home.lan", "dhcp_domain=lan", "auth_dnsmasq=1",
            "static_leasenum=1", "static_leases=02:00:00:00:00:50=printer=192.168.1.50=",
            "wan_proto=disabled", "dnsmasq_options=no-ping\ndhcp-script=/tmp/udhcpc/script"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() {
        sh("ip netns del client 2>/dev/null; ip netns del printer 2>/dev/null");
    }

    // A lease for the client in namespace ns: the "bound" line.
    static std::string lease(const std::string& ns) {
        sh("rm -f /tmp/udhcpc/events");
        sh("ip netns exec " + ns +
            " busybox udhcpc -i eth0 -s /tmp/udhcpc/script -f -q -n -t 5 -T 1 >/dev/null 2>&1");
        std::string all = capture("cat /tmp/udhcpc/events 2>/dev/null");
        size_t b = all.find("bound ");
        if (b == std::string::npos) return all;
        return all.substr(b, all.find('\n', b) - b);
    }

    static std::string lookup(const std::string& name) {
        return capture("ip netns exec client busybox nslookup " + name + " 192.168.1.1 2>&1");
    }
};

TEST_F(DnsmasqLive, LeasesNamesAndTheStop) {
    // The static lease rewrites /tmp/hosts: localhost, the router, the host.
    auto r = live({testkit::service_bin(), "dnsmasq", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The user's dhcp-script line was refused.
    std::string conf = capture("cat /tmp/dnsmasq.conf");
    EXPECT_EQ(conf.find("dhcp-script"), std::string::npos) << conf;
    EXPECT_NE(conf.find("no-ping\n"), std::string::npos) << conf;
    EXPECT_EQ(capture("cat /tmp/hosts"),
        "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n192.168.1.1\tgw.home.lan\n"
        "192.168.1.50\tprinter.home.lan\n");
    for (int i = 0; i < 50 && sh("pidof dnsmasq >/dev/null") != 0; i++) sh("sleep 0.1");
    ASSERT_EQ(sh("pidof dnsmasq >/dev/null"), 0) << capture("cat /tmp/dnsmasq.conf");

    // A lease in the range, with the router as gateway and resolver.
    std::string bound = lease("client");
    ASSERT_EQ(bound.rfind("bound ip=192.168.1.1", 0), 0u) << bound;
    std::string ip = bound.substr(9, bound.find(' ', 9) - 9);
    int host = std::atoi(ip.substr(ip.rfind('.') + 1).c_str());
    EXPECT_GE(host, 100) << bound;
    EXPECT_LE(host, 109) << bound;
    EXPECT_NE(bound.find("router=192.168.1.1 "), std::string::npos) << bound;
    EXPECT_NE(bound.find("dns=192.168.1.1 "), std::string::npos) << bound;
    EXPECT_NE(bound.find("domain=home.lan"), std::string::npos) << bound;

    // The static lease gets its fixed address.
    EXPECT_EQ(lease("printer").rfind("bound ip=192.168.1.50 ", 0), 0u);

    // The router's name and the static host are answered.
    for (const char* name : {"gw", "gw.home.lan"}) {
        std::string a = lookup(name);
        EXPECT_NE(a.find("Address: 192.168.1.1"), std::string::npos) << name << ": " << a;
    }
    std::string p = lookup("printer.home.lan");
    EXPECT_NE(p.find("Address: 192.168.1.50"), std::string::npos) << p;

    r = live({testkit::service_bin(), "dnsmasq", "stop"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(sh("pidof dnsmasq >/dev/null"), 0);
    EXPECT_NE(sh("test -e /tmp/resolv.dnsmasq"), 0);
    EXPECT_EQ(lookup("gw").find("Address: 192.168.1.1"), std::string::npos);
}

}  // namespace
