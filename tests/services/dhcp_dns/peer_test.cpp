// The real daemons judge every file the cases of dnskit.h generate, hostile
// values included.  Runs inside tests/ns-run (root, fresh namespaces, /etc
// and /var overlaid): the interfaces the files name are made in the
// test's own network namespace.
//   dnsmasq   --test, then a real run of a few seconds in the foreground
//   radvd     --configtest
//   dhcp6c    a real run in the foreground ("syntax error" ends it at once);
//             Debian's wide-dhcpv6 lacks the router build's "send
//             raw-option N hex:hex...;" statement: those lines are checked
//             by their own grammar here and left out of the real run
//   dhcp6s    the same
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "../firewall/livenet.h"
#include "dnskit.h"

namespace {

using livenet::sh;

class Peer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (getenv("SERVICE_SIM") && *getenv("SERVICE_SIM")) GTEST_SKIP() << "simulation set";
        // What the root file system of the router holds.
        ASSERT_EQ(sh("set -e; : >/etc/rfc6761.conf; printf '#!/bin/sh\\n' >/etc/lease_update.sh;"
                     "mkdir -p /var/lib/dhcpv6 /var/run"),
            0);
        ASSERT_EQ(sh("set -e\n"
                     "for b in br0 eth1 eth2 wlan0; do ip link add $b type bridge; ip link set $b up; done\n"
                     "ip link add ixp1 type veth peer name ixp1-peer; ip link set ixp1 up; ip link set "
                     "ixp1-peer up\n"
                     "ip addr add 192.168.1.1/24 dev br0; ip addr add 10.1.0.1/24 dev eth1\n"
                     "ip addr add 10.2.0.1/16 dev eth2; ip -6 addr add 2001:db8:1:2::1/64 dev br0 nodad\n"),
            0);
    }
    // The file kept beside the test's folder, for the daemon to read.
    std::string keep(const std::string& text, const std::string& name) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    testkit::Result daemon(const std::string& cmd) {
        return testkit::run({"/bin/sh", "-c", cmd + " 2>&1"}, "");
    }
    void SetUp() override {
        dir_ = files_.root() + "/peer";
        std::filesystem::create_directories(dir_);
    }
    testkit::SimDir files_;  // the files the daemons read, apart from the cases' folders
    testkit::SimDir sim;
    std::string dir_;
};

TEST_F(Peer, DnsmasqTakesEveryCase) {
    for (const auto& c : dnskit::dnsmasq_cases()) {
        SCOPED_TRACE(c.name);
        std::string text = dnskit::generate(sim, c, "dnsmasq", "/tmp/dnsmasq.conf");
        ASSERT_FALSE(text.empty());
        std::string f = keep(text, "dnsmasq.conf");
        auto t = daemon("dnsmasq --test -C " + f);
        EXPECT_EQ(t.status, 0) << t.out << text;
        EXPECT_NE(t.out.find("syntax check OK"), std::string::npos) << t.out;
        // A real run: interfaces, ranges and addresses are checked only then.
        auto r = daemon(
            "timeout 2 dnsmasq -u root -g root --keep-in-foreground --log-facility=- --pid-file=" + dir_ +
            "/dnsmasq.pid --port=0 -C " + f);
        EXPECT_EQ(r.status, 124) << r.out << text;
        EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    }
}

// The check itself: a file with a line of the kind the checks refuse
// fails it, so that a pass above means something.
TEST_F(Peer, DnsmasqRefusesABrokenFile) {
    auto t = daemon("dnsmasq --test -C " + keep("interface=br0\ndhcp-range=br0,a,b\n", "bad.conf"));
    EXPECT_NE(t.status, 0) << t.out;
}

TEST_F(Peer, RadvdTakesEveryCase) {
    for (const auto& c : dnskit::radvd_cases()) {
        SCOPED_TRACE(c.name);
        std::string text = dnskit::generate(sim, c, "radvd", "/tmp/radvd.conf");
        ASSERT_FALSE(text.empty());
        auto t = daemon("radvd --configtest -C " + keep(text, "radvd.conf"));
        EXPECT_EQ(t.status, 0) << t.out << text;
    }
    // The block an unset MTU used to give: refused by radvd.
    std::string broken = dnskit::radvd_text(
        "off", " AdvLinkMTU -20;\n", " prefix ::/64 \n {\n  AdvOnLink on;\n  AdvAutonomous ", "on", "", "");
    EXPECT_NE(daemon("radvd --configtest -C " + keep(broken, "bad.conf")).status, 0);
}

// The raw-option lines of the router's dhcp6c, checked and taken out.
std::string without_raw_options(const std::string& text) {
    static const std::regex raw("send raw-option [0-9]{1,5} [0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2})*;");
    std::string out;
    for (const auto& line : testkit::lines_of(text)) {
        if (line.rfind("send raw-option", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, raw)) << line;
            continue;
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(Peer, Dhcp6cTakesEveryCase) {
    for (const auto& c : dnskit::dhcp6c_cases()) {
        SCOPED_TRACE(c.name);
        std::string text = without_raw_options(dnskit::generate(sim, c, "dhcp6c", "/tmp/dhcp6c.conf"));
        ASSERT_FALSE(text.empty());
        auto r = daemon("timeout 1 dhcp6c -f -d -c " + keep(text, "dhcp6c.conf") + " ixp1");
        EXPECT_EQ(r.status, 124) << r.out << text;
        EXPECT_EQ(r.out.find("syntax error"), std::string::npos) << r.out;
    }
    auto bad = daemon("timeout 1 dhcp6c -f -d -c " +
                      keep("interface ixp1 {\n send ia-pd 0;\n};\n};\n", "bad.conf") + " ixp1");
    EXPECT_NE(bad.status, 124) << bad.out;
}

TEST_F(Peer, Dhcp6sTakesEveryCase) {
    for (const auto& c : dnskit::dhcp6s_cases()) {
        SCOPED_TRACE(c.name);
        std::string text = dnskit::generate(sim, c, "dhcp6s", "/tmp/dhcp6s.conf");
        ASSERT_FALSE(text.empty());
        auto r = daemon("timeout 1 dhcp6s -f -d -c " + keep(text, "dhcp6s.conf") + " br0");
        EXPECT_EQ(r.status, 124) << r.out << text;
        EXPECT_EQ(r.out.find("syntax error"), std::string::npos) << r.out;
    }
    // The pool an empty prefix used to give: "range 1000 to ffff".
    std::string broken =
        "option refreshtime 900;\n\ninterface br0 {\n\tallow rapid-commit;\n"
        "\taddress-pool pool1 30 86400;\n};\npool pool1 {\n \t range 1000 to ffff;\n};\n";
    EXPECT_NE(daemon("timeout 1 dhcp6s -f -d -c " + keep(broken, "bad.conf") + " br0").status, 124);
}

}  // namespace
