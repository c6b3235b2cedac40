// The firewall under a burst of builds and with a full /tmp, against the
// real iptables-restore, in namespaces: a LAN host, the router (this test's
// own namespace, made by tests/ns-run) and a WAN host, joined by veth pairs.
//
//   LAN host 192.168.1.10 -- ixp0 [br0 192.168.1.1]  router  ixp1 10.0.0.2 -- 10.0.0.1 WAN host
//
// The router's store holds a static WAN, 300 port forwards, an access rule
// that is always on (its jump is what `filter add|del 1` switches) and a
// scheduled one (so /tmp/crontab has lines).  Module loading is replaced by
// a no-op (PATH), so nothing outside the namespaces changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fwsim.h"
#include "livenet.h"
#include "testkit.h"

namespace {

using livenet::capture;
using livenet::sh;

using Words = std::vector<std::string>;

const int kForwards = 300;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

testkit::Result live(const Words& argv) { return testkit::run(argv, ""); }

// The loaded rule set as iptables-save shows it, without comments and
// counters, and without the access rule's jump (which the switches move):
// how often that jump is there goes to *grp1_jumps.
std::string loaded_rules(int* grp1_jumps = nullptr) {
    std::string out;
    int jumps = 0;
    for (std::string l : testkit::lines_of(capture("iptables-save"))) {
        if (l.empty() || l[0] == '#') continue;
        if (l == "-A lan2wan -j grp_1") {
            jumps++;
            continue;
        }
        if (l[0] == ':') l = l.substr(0, l.rfind(" ["));
        out += l + "\n";
    }
    if (grp1_jumps) *grp1_jumps = jumps;
    return out;
}

// The forward ports that have a DNAT rule loaded, each with how often.
std::map<int, int> loaded_forwards() {
    std::map<int, int> ports;
    for (const auto& l : testkit::lines_of(capture("iptables-save -t nat"))) {
        size_t d = l.find("--dport ");
        if (l.find("-j DNAT") == std::string::npos || d == std::string::npos) continue;
        ports[atoi(l.c_str() + d + 8)]++;
    }
    return ports;
}

// Fills the file system of dir, leaving free_pages pages free.
void fill(const std::string& dir, int free_pages) {
    sh("dd if=/dev/zero of='" + dir + "/fill' bs=4096 2>/dev/null");
    if (!free_pages) return;
    ASSERT_EQ(sh("rm '" + dir + "/fill'"), 0);
    long all = atol(capture("stat -f -c %a '" + dir + "'").c_str());
    ASSERT_GT(all, free_pages);
    ASSERT_EQ(sh("dd if=/dev/zero of='" + dir + "/fill' bs=4096 count=" + std::to_string(all - free_pages) +
                  " 2>/dev/null"),
        0);
}

// A full /tmp: wholly, or with room for a small file or three only (the
// rule flags and the schedules, but not the rule text).
struct FullCase {
    const char* what;
    int free_pages;
};
const FullCase kFull[] = {{"full", 0}, {"room for small files only", 3}};

// Runs every argv at once (live) and gives the exit statuses in order.
std::vector<int> run_at_once(const std::vector<Words>& runs) {
    std::string script;
    for (size_t i = 0; i < runs.size(); i++) {
        std::string cmd;
        for (const auto& a : runs[i]) cmd += " '" + a + "'";
        script += "(" + cmd + " >/dev/null 2>&1; echo $? >/run/fwburst." + std::to_string(i) + ") &\n";
    }
    script += "wait\n";
    std::ofstream("/run/fwburst.sh") << script;
    EXPECT_EQ(sh("sh /run/fwburst.sh"), 0);
    std::vector<int> out;
    for (size_t i = 0; i < runs.size(); i++) {
        std::string st = read_file("/run/fwburst." + std::to_string(i));
        out.push_back(st.empty() ? -1 : atoi(st.c_str()));
    }
    return out;
}

// kForwards port forwards, WAN ports 10000 up, to LAN hosts .10 to .209.
std::string forwards() {
    std::string specs;
    for (int i = 0; i < kForwards; i++)
        specs += (i ? " f" : "f") + std::to_string(i) + ":on:tcp:" + std::to_string(10000 + i) +
                 ">192.168.1." + std::to_string(10 + i % 200) + ":80";
    return specs;
}

class FirewallBurst : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // No module is loaded from inside the test: the loaders do nothing.
        livenet::stub_module_loaders("/run/fwbin");

        ASSERT_EQ(sh(livenet::kNetwork), 0);
        store({"wan_proto=static", "wan_ifname=ixp1", "wan_ipaddr=10.0.0.2", "wan_netmask=255.255.255.0",
            "wan_gateway=10.0.0.1", "lan_ifname=br0", "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0",
            "forward_spec=" + forwards(), "filter_rule1=$STAT:1$NAME:deny$DENY:1$$",
            "filter_tod1=0:0 23:59 0-6", "filter_ip_grp1=20", "filter_rule2=$STAT:1$NAME:night$DENY:1$$",
            "filter_tod2=22:0 23:0 0-6", "filter_ip_grp2=21"});
    }

    static void store(const Words& settings) {
        Words argv = {testkit::nvram_bin(), "set"};
        argv.insert(argv.end(), settings.begin(), settings.end());
        auto r = live(argv);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static void firewall(const char* op) {
        auto r = live({testkit::service_bin(), "firewall", op});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    static bool lan_reaches_router() {
        return sh("ip netns exec lan ping -c1 -W1 192.168.1.1 >/dev/null") == 0;
    }
    static bool loopback_works() { return sh("ping -c1 -W1 127.0.0.1 >/dev/null") == 0; }
    static bool wan_reaches_router() { return sh("ip netns exec wan ping -c1 -W1 10.0.0.2 >/dev/null") == 0; }
};

// Twenty builds and twenty switches at once: they take turns, and the end
// is the whole rule set of one build (every forward, once), the access
// rule's jump at most once and as /tmp/.rule says; a stop afterwards leaves
// the LAN and loopback reaching the router.
TEST_F(FirewallBurst, BuildsAndSwitchesAtOnceEndWithTheWholeRuleSet) {
    firewall("start");
    std::vector<Words> runs;
    for (int i = 0; i < 20; i++) {
        runs.push_back({testkit::service_bin(), "firewall", "start"});
        if (i % 2 == 0) runs.push_back({testkit::service_bin(), "filter", "main", "add", "1"});
        else runs.push_back({testkit::service_bin(), "filter", "main", "del", "1"});
    }
    std::vector<int> status = run_at_once(runs);
    int waited_out = 0;
    for (size_t i = 0; i < runs.size(); i++) {
        // 1 only for a run that found the lock held for its whole wait
        // (a very slow machine); it changed nothing.
        EXPECT_TRUE(status[i] == 0 || status[i] == 1) << testing::PrintToString(runs[i]) << " " << status[i];
        if (status[i] == 1) waited_out++;
    }
    if (waited_out) printf("%d runs waited out the lock\n", waited_out);

    int jumps = -1;
    std::string after_burst = loaded_rules(&jumps);
    std::map<int, int> ports = loaded_forwards();
    for (int i = 0; i < kForwards; i++) EXPECT_EQ(ports[10000 + i], 1) << "forward port " << 10000 + i;
    std::string rule = read_file("/tmp/.rule");
    ASSERT_GE(rule.size(), 2u);
    EXPECT_EQ(jumps, rule[0] == '1' ? 1 : 0) << rule;
    std::string text = read_file("/tmp/.ipt");
    EXPECT_TRUE(text.size() > 7 && text.compare(text.size() - 7, 7, "COMMIT\n") == 0);
    EXPECT_EQ(read_file("/tmp/.ipt.last"), text);
    EXPECT_EQ(read_file("/tmp/.fw_state"), "loaded built\nINPUT ACCEPT\nFORWARD ACCEPT\nOUTPUT ACCEPT\n");
    EXPECT_FALSE(exists("/tmp/.rule.new"));
    EXPECT_FALSE(exists("/tmp/crontab.new"));

    // The same as one build alone loads.
    firewall("start");
    EXPECT_EQ(loaded_rules(), after_burst);

    firewall("stop");
    EXPECT_TRUE(lan_reaches_router());
    EXPECT_TRUE(loopback_works());
    std::string filter = capture("iptables-save -t filter");
    EXPECT_NE(filter.find(":INPUT ACCEPT"), std::string::npos) << filter;
    firewall("start");
}

// With the closed set loaded (a refused text and no earlier one), a stop
// puts the closed set back after its flush: the LAN and loopback still
// reach the router, the WAN does not.
TEST_F(FirewallBurst, StopAfterTheClosedSetKeepsTheLan) {
    firewall("start");
    ASSERT_EQ(sh("rm -f /tmp/.ipt.last"), 0);
    // A folder that claims the TRIGGER target: its rules are written, and
    // iptables-restore, which cannot load it, refuses the whole text.
    ASSERT_EQ(sh("mkdir -p /run/fakext && echo no > /run/fakext/libipt_TRIGGER.so"), 0);
    std::string real = capture("ls -d /usr/lib/*-linux-gnu/xtables | head -1");
    while (!real.empty() && real.back() == '\n') real.pop_back();
    setenv("XTABLES_LIBDIR", ("/run/fakext:" + real).c_str(), 1);
    auto r = live({testkit::service_bin(), "firewall", "start"});
    unsetenv("XTABLES_LIBDIR");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(capture("iptables-save -t filter").find(":INPUT DROP"), std::string::npos);
    EXPECT_TRUE(lan_reaches_router());
    EXPECT_FALSE(wan_reaches_router());

    firewall("stop");
    EXPECT_TRUE(lan_reaches_router());
    EXPECT_TRUE(loopback_works());
    EXPECT_FALSE(wan_reaches_router());
    // And a second stop the same.
    firewall("stop");
    EXPECT_TRUE(lan_reaches_router());
    EXPECT_TRUE(loopback_works());
    firewall("start");
    EXPECT_NE(capture("iptables-save -t filter").find(":INPUT ACCEPT"), std::string::npos);
}

// The namespace's /tmp (a tmpfs of tests/ns-run) shrunk to what it holds and
// filled, wholly or so that only a few pages are free.  A build of a changed
// store then ends with status 1 and leaves /tmp/.rule, /tmp/crontab, the
// state and the loaded rules as they were.
TEST_F(FirewallBurst, FullTmpLeavesEverythingAsItWas) {
    for (const auto& c : kFull) {
        SCOPED_TRACE(c.what);
        firewall("start");
        const std::string rule = read_file("/tmp/.rule"), cron = read_file("/tmp/crontab");
        const std::string state = read_file("/tmp/.fw_state"), loaded = loaded_rules();
        ASSERT_FALSE(cron.empty());
        // What the next build would change: a forward more, a rule's window.
        store({"forward_port=extra:on:tcp:20000>192.168.1.30:80", "filter_tod2=21:0 23:30 0-6"});

        std::istringstream fs(capture("stat -f -c '%b %a %S' /tmp"));
        long blocks = 0, avail = 0, size = 0;
        fs >> blocks >> avail >> size;
        ASSERT_GT(size, 0);
        long used_kib = (blocks - avail) * size / 1024;
        ASSERT_EQ(sh("mount -o remount,size=" + std::to_string(used_kib + 256) + "k /tmp"), 0);
        fill("/tmp", c.free_pages);
        auto r = live({testkit::service_bin(), "firewall", "start"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(read_file("/tmp/.rule"), rule);
        EXPECT_EQ(read_file("/tmp/crontab"), cron);
        EXPECT_EQ(read_file("/tmp/.fw_state"), state);
        EXPECT_EQ(loaded_rules(), loaded);
        EXPECT_EQ(loaded_forwards().count(20000), 0u);
        EXPECT_FALSE(exists("/tmp/.rule.new"));
        EXPECT_FALSE(exists("/tmp/crontab.new"));

        ASSERT_EQ(sh("rm /tmp/fill && mount -o remount,size=50% /tmp"), 0);
        store({"forward_port=", "filter_tod2=22:0 23:0 0-6"});
    }
    firewall("start");
}

// The same in simulation, where the log is seen: the folder's /tmp a small
// tmpfs of its own.  The build names the real cause, "No space left on
// device", runs nothing and leaves the rule flags and schedules.
TEST(FirewallFullTmp, SimulationNamesTheCause) {
    for (const auto& c : kFull) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        fwsim::prepare(sim, fwsim::load_case("restrictions"));
        ASSERT_EQ(testkit::service(sim, {"firewall", "start"}).status, 0);
        const std::string rule = sim.read("/tmp/.rule"), cron = sim.read("/tmp/crontab");
        ASSERT_FALSE(cron.empty());
        // A changed schedule, and a rule text of many pages.
        fwsim::put_store(sim, {{"filter_tod2", "21:0 23:30 0-6"}, {"forward_spec", forwards()}}, false);
        std::string tmp = sim.path("/tmp");
        ASSERT_EQ(sh("set -e; mkdir -p /run/simsmall; mount -t tmpfs -o size=1m tmpfs /run/simsmall; "
                     "find '" +
                      tmp +
                      "' -maxdepth 1 -type f -exec cp -a -t /run/simsmall {} +; "
                      "mount --bind /run/simsmall '" +
                      tmp + "'"),
            0);
        fill(tmp, c.free_pages);
        sim.clear_trace();
        auto r = testkit::service(sim, {"firewall", "start"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(fwsim::execs(sim, "iptables-restore").empty());
        EXPECT_TRUE(fwsim::logged(sim, "No space left on device"));
        EXPECT_EQ(sim.read("/tmp/.rule"), rule);
        EXPECT_EQ(sim.read("/tmp/crontab"), cron);
        EXPECT_FALSE(sim.exists("/tmp/.rule.new"));
        ASSERT_EQ(sh("umount '" + tmp + "' && umount /run/simsmall"), 0);
    }
}

}  // namespace
