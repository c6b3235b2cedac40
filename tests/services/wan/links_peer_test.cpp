// The files and commands of the WAN links judged by the real programs:
// every pppd options file (and the pppoecd credentials, which use pppd's
// option form) read by Debian's pppd in a dry run, the L2TP daemon's
// configuration by xl2tpd, and every `ip` command of the static routes,
// policy rules and dual link run by the real ip in a network namespace,
// after which the system's own rules must still be there.
//
// The files are made in process against a simulation folder, with
// hostile values among the settings.  Each check runs in namespaces of its
// own (unshare): pppd gets a private /dev with a /dev/ppp and an empty
// /etc/ppp; nothing reaches the machine.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linkskit.h"
#include "services.h"
#include "wan/wan.h"

namespace {

using linkskit::Settings;
using linkskit::Words;

struct Outcome {
    int status = -1;
    std::string out;
};

// A shell line's status and its standard output and error together.
Outcome sh(const std::string& cmd) {
    Outcome r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
    return r;
}

std::string shq(const std::string& w) {
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Options only the router's own pppd build knows (its MPPC compressor and
// the short MPPE form), and the name of its PPPoE plugin: the one place
// where a generated file is changed for the stock pppd.  The stock pppd
// also runs IPv6CP unless told not to, and then wants link-local addresses
// for a demand link; the router's pppd has IPv6CP only with "+ipv6", so an
// on-demand file without "+ipv6" gets "noipv6" for the check.  Nothing
// else is touched.
const char* const kRouterOnlyLines[] = {"mppc", "nomppc", "mppe required,stateless"};
const char* const kRouterPlugin = "plugin /usr/lib/rp-pppoe.so";
const char* const kStockPlugin = "plugin /usr/lib/pppd/2.4.9/pppoe.so";

std::string for_stock_pppd(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        bool drop = false;
        for (const char* l : kRouterOnlyLines) drop = drop || line == l;
        if (drop) continue;
        if (line.rfind(kRouterPlugin, 0) == 0)
            line = kStockPlugin + line.substr(std::string(kRouterPlugin).size());
        out += line + "\n";
    }
    bool demand = text.find("\ndemand\n") != std::string::npos || text.find("\nidle ") != std::string::npos;
    if (demand && text.find("+ipv6\n") == std::string::npos && text.find("\nipv6 ") == std::string::npos)
        out += "noipv6\n";
    return out;
}

// pppd's dry run of an options file, with the WAN port eth1 present.
// extra: command-line words (xl2tpd hands pppd its device there).
Outcome pppd_dry_run(const std::string& file, const std::string& extra = "") {
    return sh("unshare --mount --net sh -c " +
              shq("set -e; mount --make-rprivate /; mount -t tmpfs -o mode=755 dev /dev; touch /dev/ppp; "
                  "mknod -m 666 /dev/null c 1 3; mknod -m 444 /dev/urandom c 1 9; "
                  "mount -t tmpfs etc /etc/ppp; ip link add eth1 type veth peer name eth1p; "
                  "exec pppd file " +
                  shq(file) + " " + extra + " dryrun nodetach logfd 2"));
}

// The option words of pppd's "options in effect" list read from the file.
Words options_from(const Outcome& r, const std::string& file) {
    Words out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (line.find("# (from " + file + ")") != std::string::npos)
            out.push_back(line.substr(0, line.find('\t')));
    return out;
}

class LinksPeer : public linkskit::LinkSim {
protected:
    void SetUp() override {
        LinkSim::SetUp();
        work_ = sim.root() + "/peer";
        ::mkdir(work_.c_str(), 0700);
    }
    // The generated file, changed for the stock pppd, in the work folder.
    std::string stock_copy(const std::string& router_path, const std::string& name) {
        std::string p = work_ + "/" + name;
        std::ofstream(p) << for_stock_pppd(get(router_path));
        return p;
    }
    std::string work_;
};

const Settings kHostileCredentials{
    {"ppp_username", "al\"ice \\ #x 'q' connect"}, {"ppp_passwd", "p\"w #1 ' \\"}};

TEST_F(LinksPeer, PppdReadsEveryOptionsFile) {
    struct Case {
        const char* name;
        Settings kv;
        int (*make)();
        const char* file;
        Words expect_some;  // options that must be among those in effect
    };
    const Settings pppoe{{"wan_ifname", "eth1"}, {"ppp_username", "alice"}, {"ppp_passwd", "s3cret"}};
    const Settings pptp{{"wan_ifname", "eth1"}, {"ppp_username", "bob"}, {"ppp_passwd", "x"},
        {"pptp_use_dhcp", "0"}, {"wan_ipaddr", "10.0.0.2"}, {"wan_netmask", "255.255.255.0"},
        {"pptp_wan_gateway", "10.0.0.1"}, {"pptp_server_name", "10.9.9.9"}};
    const Settings l2tp{{"wan_ifname", "eth1"}, {"ppp_username", "carol"}, {"ppp_passwd", "y"},
        {"l2tp_use_dhcp", "1"}, {"l2tp_server_name", "lns.example.net"}, {"l2tp_server_ip", "10.8.8.8"}};
    auto with = [](Settings a, const Settings& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"PPPoE", pppoe, [] { return start_pppoe(0), 0; }, "/tmp/ppp/options.pppoe",
            {"persist", "lcp-echo-adaptive", "default-asyncmap"}},
        {"PPPoE on demand with IPv6, a service name, an MPPE option and the MTU",
            with(pppoe, {{"ppp_demand", "1"}, {"ipv6_enable", "1"}, {"pppoe_service", "ISP \"one\" #1"},
                            {"ppp_mppe", "require-mppe-128"}, {"mtu_enable", "1"}, {"wan_mtu", "1492"},
                            {"ppp_compression", "1"}, {"ppp_mlppp", "1"}, {"ppp_debug", "1"}}),
            [] { return start_pppoe(0), 0; }, "/tmp/ppp/options.pppoe",
            {"demand", "idle 300", "ktune", "ipv6 ,fe80::0000:0000:0000:0123", "require-mppe-128", "mtu 1492",
                "rp_pppoe_service ISP \\\"one\\\" #1"}},
        {"PPPoE with hostile credentials, service name and MPPE line",
            with(with(pppoe, kHostileCredentials),
                {{"pppoe_service", "x\" plugin /tmp/e.so \""}, {"ppp_mppe", "nomppe\nconnect /bin/sh"}}),
            [] { return start_pppoe(0), 0; }, "/tmp/ppp/options.pppoe", {"nomppe"}},
        {"dual access with IPv6", with(pppoe, {{"ipv6_enable", "1"}, {"pptp_use_dhcp", "1"}}),
            [] { return start_pppoe_dual(0); }, "/tmp/ppp/options.pppoe", {"persist"}},
        {"PPTP with extra options", with(pptp, {{"pptp_extraoptions", "mtu 1400\nnovj\nplugin /tmp/e.so\n"}}),
            [] { return start_pptp(0); }, "/tmp/ppp/options.pptp",
            {"mtu 1400", "novj", "pty pptp 10.9.9.9 --localbind 10.0.0.2 --nolaunchpppd"}},
        {"PPTP on demand, encrypted, synchronous, hostile user",
            with(with(pptp, kHostileCredentials),
                {{"ppp_demand", "1"}, {"pptp_encrypt", "1"}, {"pptp_synchronous", "1"}, {"pptp_reorder", "0"},
                    {"mtu_enable", "1"}, {"wan_mtu", "1400"}}),
            [] { return start_pptp(0); }, "/tmp/ppp/options.pptp",
            {"demand", "idle 300",
                "pty pptp 10.9.9.9 --localbind 10.0.0.2 --nolaunchpppd --nobuffer --sync"}},
        {"L2TP", l2tp, [] { return start_l2tp(0); }, "/tmp/ppp/options.l2tp",
            {"crtscts", "refuse-eap", "user carol"}},
        {"L2TP on demand, encrypted, with IPv6 and the MTU",
            with(l2tp, {{"ppp_demand", "1"}, {"l2tp_encrypt", "1"}, {"ipv6_enable", "1"}, {"mtu_enable", "1"},
                           {"wan_mtu", "1450"}}),
            [] { return start_l2tp(0); }, "/tmp/ppp/options.l2tp",
            {"idle 300", "connect true", "+ipv6", "mru 1450"}},
        {"pppoecd credentials", with(pppoe, kHostileCredentials), [] { return start_pppoecd(0); },
            "/tmp/ppp/pppoecd0.secrets", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        device("eth1");
        settings(c.kv);
        c.make();
        ASSERT_TRUE(sim.exists(c.file));
        std::string f = stock_copy(c.file, "options");
        Outcome r = pppd_dry_run(f, endswith(c.file, ".l2tp") || endswith(c.file, ".secrets") ? "notty" : "");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("pppd options in effect"), std::string::npos) << r.out;
        Words opts = options_from(r, f);
        for (const auto& o : c.expect_some)
            EXPECT_NE(std::find(opts.begin(), opts.end(), o), opts.end()) << o << "\n" << r.out;
        // Nothing a value held became an option of its own.
        int users = 0;
        for (const auto& o : opts) {
            users += o.rfind("user ", 0) == 0;
            for (const char* bad : {"connect /", "plugin /tmp", "file ", "init "})
                EXPECT_NE(o.rfind(bad, 0), 0u) << o;
        }
        EXPECT_EQ(users, 1) << r.out;
        TearDown();
    }
}

TEST_F(LinksPeer, PppdTakesTheQuotedUserWhole) {
    device("eth1");
    settings({{"wan_ifname", "eth1"}, {"ppp_username", "a\"b\\c d#e 'f"}, {"ppp_passwd", "p"}});
    start_pppoe(0);
    std::string f = stock_copy("/tmp/ppp/options.pppoe", "options");
    Outcome r = pppd_dry_run(f);
    ASSERT_EQ(r.status, 0) << r.out;
    // pppd shows the value with its own escapes for '"' and '\'.
    Words opts = options_from(r, f);
    EXPECT_NE(std::find(opts.begin(), opts.end(), "user a\\\"b\\\\c d#e 'f"), opts.end()) << r.out;
    EXPECT_NE(std::find(opts.begin(), opts.end(), "password ??????"), opts.end()) << r.out;
}

TEST_F(LinksPeer, Xl2tpdParsesItsConfiguration) {
    for (const char* user : {"carol", "carol smith@isp.example", "c'a\"r\\ol"}) {
        SCOPED_TRACE(user);
        SetUp();
        device("eth1");
        settings({{"wan_ifname", "eth1"}, {"ppp_username", user}, {"ppp_passwd", "y"}, {"l2tp_use_dhcp", "1"},
            {"l2tp_server_name", "lns.example.net"}, {"l2tp_server_ip", "10.8.8.8"}});
        ASSERT_EQ(start_l2tp(0), 0);
        std::string conf = host("/tmp/xl2tpd/xl2tpd.conf");
        // A good file keeps the daemon running until the time limit.
        Outcome r = sh("unshare --net sh -c " +
                       shq("ip link set lo up; exec timeout 1 xl2tpd -D -c " + shq(conf) +
                           " -s /dev/null -p " + shq(work_ + "/pid") + " -C " + shq(work_ + "/ctl")));
        EXPECT_EQ(r.status, 124) << r.out;
        EXPECT_EQ(r.out.find("parse_config"), std::string::npos) << r.out;
        TearDown();
    }
}

// ---------------------------------------------------------------- ip
// The routes, rules and dual-link tables of one configuration, with hostile
// entries among them, replayed from the trace by the real ip.
TEST_F(LinksPeer, IpTakesEveryRouteAndRuleAndTheSystemRulesStay) {
    settings({{"wan_proto", "dhcp"}, {"wan_gateway", "10.0.0.1"},
        {"static_route",
            "192.168.5.0:255.255.255.0:10.0.0.1:0:any "
            "10.20.0.0:255.255.0.0:0.0.0.0:5:eth1:x:1f:10.0.0.2:link:100:1400:"
            "1360 0.0.0.0:0.0.0.0:10.0.0.1:0:any::4:::200 10.30.0.0:255.255.0.0:10.0.0.1:0:eth1;reboot "
            "10.40.0.0:255.255.0.0:10.0.0.1:0:any:x:1:10.0.0.2|id "
            "10.50.0.0:255.255.0.0:10.0.0.1:7:eth1:x:2::global"},
        {"pbr_rule",
            "82:10.0.0.0/8::::::100 f0a0:::::0x1/0xff::100:::::tcp:1000-2000:443:eth1 "
            "25e:10.1.0.0/16:10.2.0.0/16:100:0x10::3/4:::br0 988:::50::::200::::blackhole 1 0 "
            "82:all::::::main 82:10.0.0.0/8;reboot::::::100"},
        {"duallink", "master"}, {"wlan0_ipaddr", "10.10.0.2"}, {"wlan0_netmask", "255.255.255.0"},
        {"wlan0_duallink_parent", "10.10.0.1"}, {"wlan1_ipaddr", "10.11.0.2"},
        {"wlan1_netmask", "255.255.255.0"}, {"wlan1_duallink_parent", "10.11.0.1"}});
    start_set_routes();
    // The rules a second time, the first ones as the old set (the static
    // routes are there already).
    put("/tmp/pbr_old", nvram_safe_get("pbr_rule") + " 1 82:all::::::main 8:::32766");
    nvram_set("static_route", "");
    start_set_routes();
    start_duallink();
    flush_policy_table10();

    // The commands as a script, each word quoted; the deletions that may
    // find nothing (the one before each add, the loops' last one) and the
    // flush of a table that holds nothing yet ("FIB table does not exist")
    // may fail, every other command must succeed.
    std::vector<Words> cmds;
    for (auto& argv : execs())
        if (argv[0] == "ip" || argv[0] == "route" || argv[0] == "iptables") cmds.push_back(argv);
    std::string script =
        "ip link set lo up\nip link add eth1 type veth peer name eth1p\nip link add br0 type bridge\n"
        "ip link add wlan0 type veth peer name wlan0p\nip link add wlan1 type veth peer name wlan1p\n"
        "for d in eth1 eth1p br0 wlan0 wlan0p wlan1 wlan1p; do ip link set $d up; done\n"
        "ip addr add 10.0.0.2/24 dev eth1\nip addr add 10.10.0.2/24 dev wlan0\nip addr add 10.11.0.2/24 dev "
        "wlan1\n"
        "iptables -t mangle -A PREROUTING -j MARK --set-xmark 0x100000/0x100000\n";
    for (size_t i = 0; i < cmds.size(); i++) {
        const auto& c = cmds[i];
        bool may_fail =
            (c[0] == "ip" && c.size() > 2 && c[1] == "rule" && (c[2] == "del" || c[2] == "delete")) ||
            (c[0] == "iptables" && c[3] == "-D") || (c[0] == "route" && c[1] == "del") ||
            (c[0] == "ip" && c[2] == "flush");
        std::string line;
        for (const auto& w : c) line += shq(w) + " ";
        script += may_fail ? line + ">/dev/null 2>&1 || true\n"
                           : line + "|| { echo \"FAILED: " + std::to_string(i) + "\"; }\n";
    }
    script += "echo RULES; ip rule show; echo MANGLE; iptables -t mangle -S PREROUTING\n";
    std::ofstream(work_ + "/replay.sh") << script;
    Outcome r = sh("unshare --net sh " + shq(work_ + "/replay.sh"));
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    for (const char* rule :
        {"0:\tfrom all lookup local", "32766:\tfrom all lookup main", "32767:\tfrom all lookup default"})
        EXPECT_NE(r.out.find(rule), std::string::npos) << rule << "\n" << r.out;
    EXPECT_NE(r.out.find("from 10.0.0.0/8 lookup 100"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fwmark 0x1 lookup 200"), std::string::npos) << r.out;
    // The firewall's mark rule is still in the mangle table beside the dual
    // link's.
    EXPECT_NE(r.out.find("-A PREROUTING -j MARK --set-xmark 0x100000/0x100000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-A PREROUTING -i br0 -j MARK --set-xmark 0x1/0xffffffff"), std::string::npos)
        << r.out;
    for (const char* bad : {"reboot", "|id"}) EXPECT_EQ(script.find(bad), std::string::npos) << bad;
}

// ---------------------------------------------------------------- live
// The PPPoE clients started live in this namespace, with stand-ins for
// pppd and pppoecd that stay a few seconds: no user name or password in
// any process's command line, none in the system log's stand-in (the
// program's standard error).  Only inside a network namespace of the
// test's own (tests/ns-run): one that shows nothing but loopback.
TEST(LinksLive, NoCredentialOnAnyCommandLine) {
    std::vector<std::string> ifs;
    sys_select("");
    for (const auto& i : sys_if_list())
        if (i != "lo") ifs.push_back(i);
    if (!ifs.empty()) GTEST_SKIP() << "not in a namespace of its own (tests/ns-run)";
    ASSERT_EQ(sh("ip link add eth1 type veth peer name eth1p").status, 0);
    std::string bin = "/tmp/links-live-bin";
    ::mkdir(bin.c_str(), 0755);
    for (const char* tool : {"modprobe", "rmmod", "insmod", "vconfig"})
        std::ofstream(bin + "/" + tool) << "#!/bin/sh\nexit 0\n";
    // pppd puts itself in the background; pppoecd is launched.
    std::ofstream(bin + "/pppd") << "#!/bin/sh\nsleep 3 &\nexit 0\n";
    std::ofstream(bin + "/pppoecd") << "#!/bin/sh\nsleep 3\n";
    sh("chmod 755 " + bin + "/*");
    setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);

    const char* secret = "live-secret-4711";
    const char* user = "live-user-0815";
    nvram_close();
    for (const auto& [k, v] : Settings{{"wan_ifname", "eth1"}, {"ppp_username", user}, {"ppp_passwd", secret},
             {"ppp_username_1", user}, {"ppp_passwd_1", secret}, {"wan_mtu", "1492"}})
        nvram_set(k, v);
    ASSERT_EQ(nvram_safe_get("ppp_passwd"), secret);
    start_pppoe(0);
    struct stat st;
    ASSERT_EQ(::stat("/tmp/ppp/options.pppoe", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // (the session client's start removes the PPPoE options file)
    EXPECT_EQ(start_pppoecd(0), 0);
    EXPECT_EQ(start_pppoecd(1), 0);
    Outcome ps = sh("for p in /proc/[0-9]*; do tr '\\0' ' ' <$p/cmdline; echo; done");
    EXPECT_NE(ps.out.find("pppoecd eth1 -f /tmp/ppp/pppoecd0.secrets"), std::string::npos) << ps.out;
    EXPECT_EQ(ps.out.find(secret), std::string::npos) << ps.out;
    EXPECT_EQ(ps.out.find(user), std::string::npos) << ps.out;
    for (const char* f : {"/tmp/ppp/pppoecd0.secrets", "/tmp/ppp/pppoecd1.secrets"}) {
        ASSERT_EQ(::stat(f, &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    ASSERT_EQ(::stat("/tmp/ppp", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    nvram_close();
}

}  // namespace
