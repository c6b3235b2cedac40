// The PPP links in process against a simulation folder: the pppd quoting
// and the checks of the free-form option keys, the hook folders and links,
// the files, argument vectors and store keys of each link type, the
// redial and on-demand paths and the pppoecd sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linkskit.h"
#include "services.h"
#include "wan/ppp_internal.h"
#include "wan/wan.h"

namespace {

using linkskit::Settings;
using linkskit::Words;

// Calls the start, stop and dial functions of the PPP links directly and judges them by what they
// leave behind: files under /tmp/ppp and /tmp/xl2tpd, keys of the store, and the trace of
// programs, routes and log lines. A typical test stores settings, calls one entry point, then
// reads the result back through get(), execs(), ran() and logged(). The trace accumulates, so a
// second phase within a test starts with clear_trace() or another SetUp(), and its "did not run"
// checks depend on that. Table tests call SetUp() and TearDown() themselves around each row. Whole
// options files are compared as text, so a changed order or an added option fails as surely as a
// missing one.
class Ppp : public linkskit::LinkSim {};

// A plain TEST, since quote() is used here without any simulation folder. It reports refusal
// through its return value and hands the quoted text back through the last argument.
TEST(PppQuote, DoubleQuotesEscapesAndRefusesLineBreaks) {
    struct Case {
        std::string value;
        bool ok;
        // Holds the surrounding double quotes too. It stays empty in the refused rows, where it is
        // not compared.
        std::string quoted;
    };
    // Inside the quotes only the double quote and the backslash gain a backslash; blanks, # and
    // single quotes pass unchanged. Line feed, carriage return, NUL and tab are refused instead of
    // escaped. The NUL row gives its length of 5 because a string built from the bare literal
    // would end at "nul" and test an ordinary value.
    const Case cases[] = {
        {"alice", true, "\"alice\""},
        {"", true, "\"\""},
        {"a b#c 'd'", true, "\"a b#c 'd'\""},
        {"x\"y", true, "\"x\\\"y\""},
        {"back\\slash", true, "\"back\\\\slash\""},
        {"pass\nconnect /bin/sh", false, ""},
        {"pass\rplugin x.so", false, ""},
        {std::string("nul\0x", 5), false, ""},
        {"tab\tx", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(ppp::quote("ppp", "ppp_passwd", c.value, &out), c.ok) << c.value;
        // After a refusal the content of out is left open, so callers must go by the return value.
        if (c.ok) {
            EXPECT_EQ(out, c.quoted);
        }
    }
}

TEST(PppOptionKeys, MppeLineIsMadeOfMppeOptionsOnly) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The line is judged as a whole: "require-mppe-128" passes alone, but one foreign word after
    // it fails everything. A bare "mppe" and an empty line fail as well, so a true result means
    // there is at least one complete MPPE option to write.
    const Case cases[] = {
        {"require-mppe-128", true},
        {"require-mppe nomppe-stateful", true},
        {"mppe required,stateless", true},
        {"nomppe", true},
        {"", false},
        {"mppe", false},
        {"require-mppe-128 plugin", false},
        {"mppe required\nconnect /bin/sh", false},
        {"connect /tmp/x", false},
        {"mppe required;reboot", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ppp::mppe_options_ok(c.text), c.ok) << c.text;
}

// Adds nothing to the fixture but a suite name of its own. The simulation is needed because
// refused options are reported through the log, which logged() reads from the trace.
class PppExtra : public Ppp {};

TEST_F(PppExtra, OnlyTheHarmlessOptionsWithCheckedArguments) {
    // Mixes accepted and refused lines. "mtu 1400" passes while "mru 1400 extra" fails for its
    // surplus word and "idle x" for an argument that is no number. The padded lcp-echo-interval
    // line shows that outer blanks are dropped and inner runs shrink to one space.
    std::string text =
        "mtu 1400\nnovj\n  lcp-echo-interval   10 \nplugin /tmp/evil.so\nconnect '/bin/sh -c id'\n"
        "mru 1400 extra\nremotename vpn.example.net\nasyncmap 0xa0000\nidle x\n10.0.0.1:10.0.0.2\n"
        "ip-up-script /tmp/x\nfile /tmp/other\n\n";
    // Accepted lines keep their order and a refused one drops out alone, without spoiling its
    // neighbours; the empty line leaves no trace in the result.
    EXPECT_EQ(ppp::extra_options("pptp_extraoptions", text),
        "mtu 1400\nnovj\nlcp-echo-interval 10\nremotename vpn.example.net\nasyncmap "
        "0xa0000\n10.0.0.1:10.0.0.2\n");
    for (const char* w : {"plugin", "connect", "mru", "idle", "ip-up-script", "file"})
        EXPECT_TRUE(logged(std::string("pptp_extraoptions: option ") + w + " refused")) << w;
}

TEST_F(Ppp, HookFolderIsPrivateAndPlantedEntriesAreReplacedNotFollowed) {
    // Planted before the program ran: the folder as a link elsewhere, and
    // in the old 0777 folder links that lead to files of the system.
    put("/tmp/elsewhere/keep", "x");
    // Both ends are host() paths because the kernel resolves this link on the real file system. A
    // router path as the target would lead outside the simulation folder.
    ASSERT_EQ(::symlink(host("/tmp/elsewhere").c_str(), host("/tmp/ppp").c_str()), 0);
    ASSERT_TRUE(ppp::hook_dir("/tmp/ppp"));
    // is_link() uses lstat and so sees the entry itself. A link that had merely been followed
    // would still be reported here, even with a proper folder behind it.
    EXPECT_FALSE(is_link("/tmp/ppp"));
    EXPECT_EQ(mode_of("/tmp/ppp"), 0700);
    EXPECT_EQ(get("/tmp/elsewhere/keep"), "x");

    // Writing a file creates the folder around it. The mode is then set with chmod, which the
    // umask does not reduce, so the folder really starts at 0777 and has to be tightened to 0700.
    put("/tmp/open/ip-up", "");  // a folder anyone could write to
    ::chmod(host("/tmp/open").c_str(), 0777);
    ASSERT_TRUE(ppp::hook_dir("/tmp/open"));
    EXPECT_EQ(mode_of("/tmp/open"), 0700);

    put("/etc/victim", "original\n");
    ASSERT_EQ(::symlink("/etc/victim", host("/tmp/ppp/ip-up").c_str()), 0);
    put("/tmp/ppp/ip-down", "#!/bin/sh\nplanted\n");
    // The third kind of occupant after a link and a regular file. Unlinking is not enough for a
    // directory, so hook_link() must handle that case separately or the new link cannot take the
    // name.
    ASSERT_EQ(::mkdir(host("/tmp/ppp/redial").c_str(), 0755), 0);
    for (const char* hook : {"/tmp/ppp/ip-up", "/tmp/ppp/ip-down", "/tmp/ppp/redial"}) {
        ASSERT_TRUE(ppp::hook_link("/sbin/rc", hook)) << hook;
        EXPECT_TRUE(is_link(hook)) << hook;
        EXPECT_EQ(link_target(hook), "/sbin/rc") << hook;
    }
    EXPECT_EQ(get("/etc/victim"), "original\n");
}

// ---------------------------------------------------------------- PPPoE
const char* const kPlainPppoe =
    "plugin /usr/lib/rp-pppoe.so\nnic-eth1\nnoccp\nnomppc\nnoipdefault\nnoauth\ndefaultroute\nnoaccomp\n"
    "nobsdcomp\nnodeflate\nnopcomp\nnomppe\nusepeerdns\nuser \"alice\"\npassword "
    "\"s3cret\"\ndefault-asyncmap\n"
    "persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n";

TEST_F(Ppp, PppoeOptionsFilesOfEachSetting) {
    const Settings base{{"wan_ifname", "eth1"}, {"ppp_username", "alice"}, {"ppp_passwd", "s3cret"}};
    struct Case {
        const char* name;
        Settings extra;
        std::string file;
    };
    // Worked values: ppp_idletime is in minutes, so 5 becomes "idle 300". mtu_enable with wan_mtu
    // 1492 writes both mtu and mru, while pppoe_ppp_mtu 1480 with an mru of 0 writes the mtu line
    // alone. On demand, "persist" gives way to "demand" and the echo interval and failure count go
    // from 3 and 20 to 600 and 10. In the hostile row the bad MTU yields no line and the bad MPPE
    // text falls back to "nomppe", yet the link still starts.
    const Case cases[] = {
        {"plain", {}, kPlainPppoe},
        {"on demand, service name, MPPE option, MTU, IPv6",
            {{"ppp_demand", "1"}, {"ppp_idletime", "5"}, {"pppoe_service", "ISP one"},
                {"ppp_mppe", "require-mppe-128"}, {"mtu_enable", "1"}, {"wan_mtu", "1492"},
                {"ipv6_enable", "1"}},
            "connect true\nplugin /usr/lib/rp-pppoe.so rp_pppoe_service \"ISP "
            "one\"\nnic-eth1\nnoccp\nnomppc\n"
            "noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\nrequire-mppe-128\n"
            "usepeerdns\nuser \"alice\"\npassword \"s3cret\"\ndefault-asyncmap\nmtu 1492\nmru 1492\ndemand\n"
            "idle 300\n10.112.112.112:10.112.112.113\nlcp-echo-interval 600\nlcp-echo-failure 10\n"
            "lcp-echo-adaptive\nipcp-accept-remote\nipcp-accept-local\nktune\n+ipv6\nipv6 ,::123\n"},
        {"compression, multilink, asyncmap, PPPoE MTU and MRU, debug",
            {{"ppp_compression", "1"}, {"ppp_mlppp", "1"}, {"ppp_asyncmap", "1"}, {"pppoe_ppp_mtu", "1480"},
                {"pppoe_ppp_mru", "0"}, {"ppp_debug", "1"}},
            "plugin /usr/lib/rp-pppoe.so\nnic-eth1\nmppc\nnoipdefault\nnoauth\ndefaultroute\nnoaccomp\n"
            "nobsdcomp\nnodeflate\nnopcomp\nnomppe\nmp\nusepeerdns\nuser \"alice\"\npassword \"s3cret\"\n"
            "asyncmap 0\nmtu 1480\ndebug\npersist\nlcp-echo-interval 3\nlcp-echo-failure "
            "20\nlcp-echo-adaptive\n"},
        // Hostile values: quoted, or refused and replaced by the safe form.
        {"hostile service name, MPPE line and MTU",
            {{"pppoe_service", "x\" plugin /tmp/e.so \""}, {"ppp_mppe", "nomppe\nconnect /bin/sh"},
                {"pppoe_ppp_mtu", "1400\nconnect /bin/sh"}, {"ppp_username", "al\"ice"},
                {"ppp_passwd", "p#ss 'w' \\"}},
            "plugin /usr/lib/rp-pppoe.so rp_pppoe_service \"x\\\" plugin /tmp/e.so \\\"\"\nnic-eth1\nnoccp\n"
            "nomppc\nnoipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\nnomppe\n"
            "usepeerdns\nuser \"al\\\"ice\"\npassword \"p#ss 'w' \\\\\"\ndefault-asyncmap\npersist\n"
            "lcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        settings(base);
        // Stored after the base so that a row can override it, as the last row does with the user
        // name and the password.
        settings(c.extra);
        start_pppoe(0);
        EXPECT_EQ(get("/tmp/ppp/options.pppoe"), c.file);
        EXPECT_EQ(mode_of("/tmp/ppp/options.pppoe"), 0600);
        EXPECT_EQ(mode_of("/tmp/ppp"), 0700);
        // The argument vector names only the file. The credentials reach pppd through that 0600
        // file and stay out of the process list.
        EXPECT_TRUE(ran({"pppd", "file", "/tmp/ppp/options.pppoe"}));
        EXPECT_EQ(link_target("/tmp/ppp/ip-up"), "/sbin/rc");
        EXPECT_EQ(link_target("/tmp/ppp/ip-down"), "/sbin/rc");
        // The password is read back from the store because the last row uses a different one from
        // the base.
        EXPECT_EQ(trace_text().find(nvram_safe_get("ppp_passwd")), std::string::npos);
        TearDown();
    }
}

TEST_F(Ppp, PppoeRefusesCredentialsThatWouldAddOptions) {
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"ppp_username", "alice\nconnect '/bin/sh -c reboot'"},
        {"ppp_passwd", "secret\rplugin /tmp/evil.so"},
        {"wan_ifname", "eth1 up; reboot"},
    };
    // Each row spoils one of three otherwise good values, which ties the refusal to that key.
    // Unlike a bad MTU or MPPE line, these values have no usable fallback, so neither the options
    // file nor a pppd run may appear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SetUp();
        settings({{"wan_ifname", "eth1"}, {"ppp_username", "alice"}, {"ppp_passwd", "s3cret"}});
        nvram_set(c.key, c.value);
        start_pppoe(0);
        EXPECT_FALSE(sim.exists("/tmp/ppp/options.pppoe"));
        EXPECT_TRUE(execs("pppd").empty());
        EXPECT_TRUE(logged("PPPoE not started"));
        // The log is part of the trace, so the message about the refusal must not repeat the
        // refused value. The two fragments contain no line break, which the JSON trace would write
        // in escaped form and a search would then miss.
        EXPECT_EQ(trace_text().find("connect '"), std::string::npos);
        EXPECT_EQ(trace_text().find("evil"), std::string::npos);
        TearDown();
    }
}

TEST_F(Ppp, PppoeStartOrderRedialAndOnDemand) {
    settings({{"wan_ifname", "eth1"}, {"ppp_username", "alice"}, {"ppp_passwd", "s3cret"},
        {"ppp_redialperiod", "45"}});
    // Leftovers of an earlier connection, which a fresh start has to clear away before the new one
    // reports its own state.
    put("/tmp/ppp/log", "old");
    put("/tmp/ppp/set-pppoepid", "old");
    start_pppoe(0);
    EXPECT_FALSE(sim.exists("/tmp/ppp/log"));
    EXPECT_FALSE(sim.exists("/tmp/ppp/set-pppoepid"));
    auto all = execs();
    // Gives the index of the first matching run, or all.size() when there is none. A modprobe that
    // never ran would therefore sort last and fail the comparison.
    auto at = [&](const Words& w) { return std::find(all.begin(), all.end(), w) - all.begin(); };
    EXPECT_LT(at({"modprobe", "-q", "zlib_inflate"}), at({"pppd", "file", "/tmp/ppp/options.pppoe"}));
    EXPECT_TRUE(ran({"/tmp/ppp/redial", "45"}));
    EXPECT_EQ(link_target("/tmp/ppp/redial"), "/sbin/rc");

    // The redial start (wan_redial) leaves the watcher as it is.
    SetUp();
    settings({{"wan_ifname", "eth1"}, {"ppp_username", "alice"}, {"ppp_passwd", "s3cret"}});
    // The argument is the redial flag: 0 is a full start that also launches the watcher with
    // ppp_redialperiod, 1 is the call made by the watcher itself. Launching another one here would
    // add a watcher with each redial.
    start_pppoe(1);
    EXPECT_TRUE(execs("/tmp/ppp/redial").empty());

    // On demand: ppp0 up, its addresses stored, the web action's dial forced.
    SetUp();
    device("ppp0");
    settings({{"wan_ifname", "eth1"}, {"ppp_username", "alice"}, {"ppp_passwd", "s3cret"},
        {"ppp_demand", "1"}, {"action_service", "start_pppoe"}, {"wan_proto", "pppoe"}});
    start_pppoe(0);
    EXPECT_TRUE(execs("/tmp/ppp/redial").empty());
    EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.255");
    EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.112.112.113");
    EXPECT_FALSE(nvram_exists("action_service"));
    EXPECT_TRUE(ran({"ping", "-c", "1", "10.112.112.113"}));
}

TEST_F(Ppp, VdslVlansOfThePppoeStart) {
    struct Case {
        const char* name;
        Settings kv;
        // The complete list of vconfig runs in order, so an extra or repeated call fails too.
        std::vector<Words> vconfig;
        const char* nic;
        const char* tvnic;  // "" when unset
    };
    const Case cases[] = {
        {"VLAN 8 for IPTV, then 7", {{"wan_vdsl", "1"}, {"dtag_vlan8", "1"}, {"dtag_bng", "0"}},
            {{"vconfig", "set_name_type", "DEV_PLUS_VID"}, {"vconfig", "add", "eth1", "8"},
                {"vconfig", "set_name_type", "DEV_PLUS_VID"}, {"vconfig", "add", "eth1", "7"}},
            "eth1.0007", "eth1.0008"},
        {"BNG: no VLAN 8, no IPTV client", {{"wan_vdsl", "1"}, {"dtag_vlan8", "1"}, {"dtag_bng", "1"}},
            {{"vconfig", "set_name_type", "DEV_PLUS_VID"}, {"vconfig", "add", "eth1", "7"}}, "eth1.0007", ""},
        {"no VDSL: the old VLANs removed", {{"wan_vdsl", "0"}},
            {{"vconfig", "rem", "eth1.0008"}, {"vconfig", "rem", "eth1.0007"}}, "eth1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // An expected nic of plain eth1 marks the row without VDSL. Both VLAN devices are put in
        // place for it so that there is something to remove.
        if (std::string(c.nic) == "eth1") {
            device("eth1.0007");
            device("eth1.0008");
        }
        settings({{"wan_ifname", "eth1"}, {"ppp_username", "u"}, {"ppp_passwd", "p"}});
        settings(c.kv);
        start_pppoe(0);
        EXPECT_EQ(execs("vconfig"), c.vconfig);
        // The line breaks on both sides force a whole-line match. Without the closing one,
        // "nic-eth1" would also be found in "nic-eth1.0007".
        EXPECT_NE(
            get("/tmp/ppp/options.pppoe").find(std::string("\nnic-") + c.nic + "\n"), std::string::npos);
        EXPECT_EQ(nvram_safe_get("tvnicfrom"), c.tvnic);
        // The DHCP client link for IPTV has to exist exactly when tvnicfrom is set. With dtag_bng
        // at 1 both are absent, although dtag_vlan8 is still 1.
        EXPECT_EQ(is_link("/tmp/udhcpc_tv"), std::string(c.tvnic) != "");
        TearDown();
    }
}

TEST_F(Ppp, DualAccessOptionsAndStaticPort) {
    device("eth1");
    // ppp_demand is 1 on purpose: the dual start ignores it and writes "persist" without "demand"
    // or "connect true". IPv6 likewise comes out as "ipv6 ," and not as the "+ipv6" form of the
    // plain start.
    settings({{"wan_ifname", "eth1"}, {"ppp_username", "alice"}, {"ppp_passwd", "s3cret"},
        {"ppp_demand", "1"}, {"ipv6_enable", "1"}, {"pptp_use_dhcp", "0"}, {"wan_ipaddr_static", "10.1.0.2"},
        {"wan_netmask_static", "255.255.0.0"}});
    EXPECT_EQ(start_pppoe_dual(0), 0);
    std::string f = get("/tmp/ppp/options.pppoe");
    EXPECT_EQ(f.find("connect true"), std::string::npos);
    EXPECT_EQ(f.find("demand"), std::string::npos);
    EXPECT_NE(f.find("\npersist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\nipv6 ,\n"),
        std::string::npos);
    EXPECT_EQ(f.find("+ipv6"), std::string::npos);
    // With pptp_use_dhcp at 0 the port itself receives the address from the _static keys, and the
    // simulation records address and mask in this file.
    EXPECT_EQ(get("/sys/class/net/eth1/ipv4"), "10.1.0.2 255.255.0.0\n");
    EXPECT_TRUE(ran({"pppd", "file", "/tmp/ppp/options.pppoe"}));
    // The test stores no ppp_redialperiod and the watcher still gets 30. It runs despite
    // ppp_demand, whereas start_pppoe() leaves it out on demand.
    EXPECT_TRUE(ran({"/tmp/ppp/redial", "30"}));
}

// ---------------------------------------------------------------- PPTP
const Settings kPptpStatic{{"wan_ifname", "eth1"}, {"ppp_username", "bob"}, {"ppp_passwd", "pptp-pass"},
    {"pptp_use_dhcp", "0"}, {"wan_ipaddr", "10.0.0.2"}, {"wan_netmask", "255.255.255.0"},
    {"pptp_wan_gateway", "10.0.0.1"}, {"pptp_server_name", "10.9.9.9"}, {"wan_dns", "10.0.0.53"},
    {"lan_ifname", "br0"}};

TEST_F(Ppp, PptpStaticTransportFilesRoutesAndDaemon) {
    device("eth1");
    settings(kPptpStatic);
    // One accepted and one refused line. Accepted extras go to the end of the file, which is why
    // "novj" occurs twice in the expected text: once from the fixed part and once from here.
    nvram_set("pptp_extraoptions", "novj\nconnect /bin/sh");
    EXPECT_EQ(start_pptp(0), 0);
    EXPECT_EQ(get("/tmp/ppp/options.pptp"),
        "defaultroute\nusepeerdns\npty 'pptp 10.9.9.9 --localbind 10.0.0.2 --nolaunchpppd'\nuser \"bob\"\n"
        "nomppe\nnoccp\ndefault-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure "
        "20\n"
        "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth\nnovj\n");
    // Both files carry the same entry, so the login works whether the server asks for PAP or CHAP.
    for (const char* f : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
        EXPECT_EQ(get(f), "\"bob\" * \"pptp-pass\" *\n") << f;
        EXPECT_EQ(mode_of(f), 0600) << f;
    }
    EXPECT_EQ(link_target("/tmp/ppp/connect-errors"), "/dev/null");
    EXPECT_EQ(get("/proc/sys/net/ipv4/ip_forward"), "1");
    EXPECT_EQ(nvram_safe_get("pptp_server_ip"), "10.9.9.9");
    EXPECT_EQ(nvram_safe_get("pptp_ifname"), "eth1");
    EXPECT_TRUE(ran({"modprobe", "-q", "gre"}));
    EXPECT_TRUE(ran({"pppd", "file", "/tmp/ppp/options.pptp"}));
    EXPECT_TRUE(logged("pptp_extraoptions: option connect refused"));
    // The host route to the server stays; the ones of the name lookup went.
    std::vector<std::string> adds, dels;
    for (auto& e : entries()) {
        std::string op = e.value("op", "");
        if (op == "route_add" || op == "route_del")
            (op == "route_add" ? adds : dels)
                .push_back(e.value("dest", "") + " via " + e.value("gateway", ""));
    }
    EXPECT_EQ(adds, (Words{"10.0.0.53 via 10.0.0.1", " via 10.0.0.1", "10.9.9.9 via 10.0.0.1"}));
    EXPECT_EQ(dels, (Words{" via 10.0.0.1", "10.0.0.53 via 10.0.0.1"}));
    EXPECT_EQ(trace_text().find("pptp-pass"), std::string::npos);

    // The stop takes the server route away with the daemons.
    clear_trace();
    stop_pptp();
    bool del_server = false;
    for (auto& e : entries())
        del_server = del_server || (e.value("op", "") == "route_del" && e.value("dest", "") == "10.9.9.9");
    EXPECT_TRUE(del_server);
}

TEST_F(Ppp, PptpServerNameThatDoesNotResolveGetsNoHostRoute) {
    device("eth1");
    settings(kPptpStatic);
    nvram_set("pptp_server_name", "vpn.example.net");  // nslookup answers nothing here
    start_pptp(0);
    EXPECT_EQ(nvram_safe_get("pptp_server_ip"), "0.0.0.0");
    for (auto& e : entries())
        if (e.value("op", "") == "route_add") {
            EXPECT_NE(e.value("dest", ""), "0.0.0.0");
        }
    EXPECT_TRUE(logged("pptp_server_name: the server's name could not be resolved"));
}

TEST_F(Ppp, PptpRedialRewritesNothing) {
    device("eth1");
    settings(kPptpStatic);
    // The marker text would be lost by any rewrite, so finding it unchanged proves that the redial
    // reuses the file as it is.
    put("/tmp/ppp/options.pptp", "earlier\n");
    EXPECT_EQ(start_pptp(1), 0);
    EXPECT_EQ(get("/tmp/ppp/options.pptp"), "earlier\n");
    EXPECT_FALSE(sim.exists("/tmp/ppp/pap-secrets"));
    for (const char* m : {"ppp_generic", "gre", "pptp"}) EXPECT_FALSE(ran({"modprobe", "-q", m})) << m;
    EXPECT_TRUE(ran({"pppd", "file", "/tmp/ppp/options.pptp"}));
}

TEST_F(Ppp, PptpOnDemandForcedByTheWebActionOrListened) {
    struct Case {
        const char* action;
        bool forced;
    };
    // A start_l2tp action forces the dial of a PPTP link as well. Without an action the start runs
    // "listen" on the LAN interface and waits for traffic.
    for (const Case c : {Case{"start_l2tp", true}, Case{"start_pptp", true}, Case{"", false}}) {
        SCOPED_TRACE(c.action);
        SetUp();
        device("eth1");
        settings(kPptpStatic);
        settings(
            {{"ppp_demand", "1"}, {"ppp_idletime", "2"}, {"wan_proto", "pptp"}, {"wan_gateway", "10.0.0.1"}});
        if (*c.action) nvram_set("action_service", c.action);
        start_pptp(0);
        // The idle time is again minutes times 60, here 2 giving 120. "idle", "demand" and
        // "persist" stand together, unlike in the PPPoE file, where "persist" is absent on demand.
        EXPECT_NE(get("/tmp/ppp/options.pptp")
                      .find("user \"bob\"\nidle 120\ndemand\npersist\n10.64.64.64:10.112.112.112\n"
                            "ipcp-accept-remote\nipcp-accept-local\nconnect true\nnoipdefault\nktune\n"),
            std::string::npos);
        // This and the next check make the two ways exclusive: a forced dial does not listen, and
        // listening does not ping. The action key is gone afterwards in either case.
        EXPECT_EQ(ran({"ping", "-c", "1", "10.0.0.1"}), c.forced);
        EXPECT_EQ(ran({"listen", "br0"}), !c.forced);
        EXPECT_FALSE(nvram_exists("action_service"));
        EXPECT_TRUE(execs("/tmp/ppp/redial").empty());
        TearDown();
    }
}

TEST_F(Ppp, PptpServerThatWouldReachTheShellIsRefused) {
    // pppd hands the pty line to a shell, so metacharacters in the server name would run as
    // commands. "-x" would be taken as an option of pptp, and an empty name would leave it without
    // a server.
    for (const char* server : {"vpn.example.net; reboot", "$(reboot)", "-x", ""}) {
        SCOPED_TRACE(server);
        SetUp();
        settings(kPptpStatic);
        EXPECT_EQ(write_pptp_options(server, "bob"), -1);
        EXPECT_FALSE(sim.exists("/tmp/ppp/options.pptp"));
        TearDown();
    }
    SetUp();
    settings({{"wan_ipaddr", "1.2.3.4 --x"}});
    EXPECT_EQ(write_pptp_options("vpn.example.net", "bob"), 0);
    EXPECT_NE(
        get("/tmp/ppp/options.pptp").find("pty 'pptp vpn.example.net --localbind 0.0.0.0 --nolaunchpppd'"),
        std::string::npos);
}

// ---------------------------------------------------------------- L2TP
const Settings kL2tp{{"wan_ifname", "eth1"}, {"ppp_username", "carol"}, {"ppp_passwd", "l2tp pass"},
    {"l2tp_use_dhcp", "0"}, {"wan_ipaddr", "10.0.0.2"}, {"wan_netmask", "255.255.255.0"},
    {"l2tp_wan_gateway", "10.0.0.1"}, {"l2tp_server_name", "lns.example.net"}, {"l2tp_req_chap", "0"},
    {"l2tp_ref_pap", "1"}, {"l2tp_encrypt", "0"}, {"lan_ifname", "br0"}};

TEST_F(Ppp, L2tpFilesDaemonAndDial) {
    device("eth1");
    settings(kL2tp);
    nvram_set("l2tp_server_ip", "10.8.8.8");
    // The lookup of a name in simulation: busybox nslookup's answer.
    put("/.sim/exits.jsonl",
        R"({"program":"nslookup","args":["lns.example.net"],"stdout":"Server: 10.0.0.53\nAddress 1: 10.0.0.53\n\nName: lns.example.net\nAddress 1: 10.8.8.9 lns.example.net\n"})"
        "\n");
    EXPECT_EQ(start_l2tp(0), 0);
    EXPECT_EQ(nvram_safe_get("l2tp_server_ip"), "10.8.8.9");
    EXPECT_EQ(get("/tmp/xl2tpd/xl2tpd.conf"),
        "[global]\nport = 1701\ndebug avp = no\ndebug network = no\ndebug packet = no\ndebug state = no\n"
        "debug tunnel = no\n[lac lns.example.net]\nlns = 10.8.8.9\nrequire chap = no\nrefuse pap = yes\n"
        "redial = yes\nredial timeout = 15\nrequire authentication = yes\nname = carol\n"
        "pppoptfile = /tmp/ppp/options.l2tp\nlength bit = yes\n");
    EXPECT_EQ(get("/tmp/ppp/options.l2tp"),
        "defaultroute\nusepeerdns\nuser \"carol\"\ndefault-asyncmap\ncrtscts\nnopcomp\nrefuse-eap\nnoaccomp\n"
        "nomppe\nnoccp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval 30\n"
        "lcp-echo-adaptive\nlock\nnoauth\n");
    EXPECT_EQ(get("/tmp/ppp/chap-secrets"), "\"carol\" * \"l2tp pass\" *\n");
    for (const char* d : {"/tmp/xl2tpd", "/var/run/xl2tpd", "/tmp/ppp"}) EXPECT_EQ(mode_of(d), 0700) << d;
    for (const char* f : {"/tmp/xl2tpd/xl2tpd.conf", "/tmp/ppp/options.l2tp", "/tmp/ppp/pap-secrets"})
        EXPECT_EQ(mode_of(f), 0600) << f;
    EXPECT_TRUE(ran({"modprobe", "-q", "n_hdlc"}));
    EXPECT_TRUE(ran({"xl2tpd", "-c", "/tmp/xl2tpd/xl2tpd.conf"}));
    EXPECT_TRUE(ran({"/tmp/ppp/redial", "30"}));
    // The dial is a line written to xl2tpd's control pipe by a shell redirection, so it appears in
    // shells() and not in execs(). The name after "c" has to equal the [lac ...] section of the
    // configuration, or the daemon finds nothing to connect.
    EXPECT_EQ(shells(), (Words{"echo 'c lns.example.net' >  /var/run/xl2tpd/l2tp-control"}));
    EXPECT_EQ(trace_text().find("l2tp pass"), std::string::npos);
}

TEST_F(Ppp, L2tpRefusesValuesThatWouldAddSettings) {
    struct Case {
        const char* key;
        const char* value;
    };
    // A line break would open a new setting or section in xl2tpd.conf, a semicolon begins a
    // comment there, and a single quote would end the quoted text of the echo command that dials.
    const Case cases[] = {
        {"l2tp_server_name", "lns]\n[global]\nauth file = /etc/shadow"},
        {"l2tp_server_name", "lns.example.net'; reboot; '"},
        {"ppp_username", "carol\nlns = 6.6.6.6"},
        {"ppp_username", "carol ; comment"},
        {"l2tp_server_ip", "10.8.8.8\nredial = no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        SetUp();
        settings(kL2tp);
        settings({{"l2tp_use_dhcp", "1"}, {"l2tp_server_ip", "10.8.8.8"}});
        // Stored last, because the settings before it would otherwise overwrite the bad value in
        // the l2tp_server_ip row.
        nvram_set(c.key, c.value);
        EXPECT_EQ(start_l2tp(0), -1);
        EXPECT_FALSE(sim.exists("/tmp/xl2tpd/xl2tpd.conf"));
        EXPECT_TRUE(execs("xl2tpd").empty());
        EXPECT_TRUE(shells().empty());
        EXPECT_TRUE(logged("L2TP not started"));
        TearDown();
    }
}

TEST_F(Ppp, ForcedDialOfEachType) {
    struct Case {
        const char* proto;
        Words shells;
        bool ping;
    };
    const Case cases[] = {
        {"l2tp", {"echo 'c lns.example.net' >  /var/run/xl2tpd/l2tp-control"}, false},
        {"pppoe", {}, true},
        {"pptp", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proto);
        SetUp();
        settings(
            {{"wan_proto", c.proto}, {"l2tp_server_name", "lns.example.net"}, {"wan_gateway", "10.0.0.1"}});
        start_force_to_dial();
        EXPECT_EQ(shells(), c.shells);
        EXPECT_EQ(ran({"ping", "-c", "1", "10.0.0.1"}), c.ping);
        TearDown();
    }
    SetUp();
    settings({{"wan_proto", "pppoe"}, {"wan_gateway", "-f 10.0.0.1"}});
    EXPECT_EQ(start_force_to_dial(), -1);
    EXPECT_TRUE(execs("ping").empty());
    EXPECT_TRUE(logged("wan_gateway -f is no address; no dial forced"));
    SetUp();
    settings({{"wan_proto", "dhcp"}, {"wan_gateway", "10.0.0.1 10.0.0.2"}});
    EXPECT_EQ(start_force_to_dial(), 0);
    EXPECT_EQ(execs("ping"), (std::vector<Words>{{"ping", "-c", "1", "10.0.0.1"}}));
}

// ---------------------------------------------------------------- pppoecd
TEST_F(Ppp, PppoecdSessionsKeepTheCredentialsOffTheCommandLine) {
    device("eth1");
    settings({{"wan_ifname", "eth1"}, {"wan_mtu", "1492"}, {"ppp_redialperiod", "30"}, {"ppp_idletime", "5"},
        {"ppp_username", "dave"}, {"ppp_passwd", "pppoecd-secret"}, {"ppp_service", "ISP"}, {"ppp_ac", ""},
        {"ppp_username_1", "erin"}, {"ppp_passwd_1", "second secret"}, {"ppp_demand_1", "1"},
        {"ppp_ac_1", "-x"}});
    put("/tmp/ppp/options.pppoe", "old");
    EXPECT_EQ(start_pppoecd(0), 0);
    // The idle value after "-i" is 0 although ppp_idletime is 5, since session 0 is not on demand.
    // The empty ppp_ac adds no argument at all, and the 1492 of wan_mtu serves both directions.
    EXPECT_EQ(execs("pppoecd"), (std::vector<Words>{{"pppoecd", "eth1", "-f", "/tmp/ppp/pppoecd0.secrets",
                                    "-r", "1492", "-t", "1492", "-i", "0", "-I", "10", "-T", "20", "-P", "0",
                                    "-N", "5", "-C", "disconnected_pppoe", "-R", "-s", "ISP", "-k"}}));
    EXPECT_EQ(get("/tmp/ppp/pppoecd0.secrets"), "user \"dave\"\npassword \"pppoecd-secret\"\n");
    EXPECT_EQ(mode_of("/tmp/ppp/pppoecd0.secrets"), 0600);
    EXPECT_FALSE(sim.exists("/tmp/ppp/options.pppoe"));
    EXPECT_EQ(link_target("/tmp/ppp/set-pppoepid"), "/sbin/rc");

    // Session 1 on demand waits for the interface the client's hook names
    // (none in simulation: it gives up after its tries).
    clear_trace();
    // Here the argument is the session number and not a redial flag. Session 1 reads the keys
    // ending in _1 and has its own secrets file, while ppp_idletime is shared and now counts: 5
    // minutes give the 300 below.
    EXPECT_EQ(start_pppoecd(1), 0);
    auto argv = execs("pppoecd").at(0);
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "-R"), argv.end());
    // The unusable ppp_ac_1 is left out and logged, but the session starts without it, so this
    // value is not treated as fatal.
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "-x"), argv.end());
    EXPECT_NE(std::find(argv.begin(), argv.end(), "300"), argv.end());  // idle seconds on demand
    EXPECT_TRUE(logged("ppp_ac_1 cannot stand on the PPPoE client's command line"));
    EXPECT_TRUE(logged("PPPoE session 1: no interface"));
    EXPECT_EQ(get("/tmp/ppp/pppoecd1.secrets"), "user \"erin\"\npassword \"second secret\"\n");
    for (const char* secret : {"pppoecd-secret", "second secret"})
        EXPECT_EQ(trace_text().find(secret), std::string::npos) << secret;
}

TEST_F(Ppp, PppoecdStopAndTheDisconnectHook) {
    settings({{"wan_ifname", "eth1"}, {"ppp_username", "u"}, {"ppp_passwd", "p"}, {"pppoe_pid0", "1234"},
        {"pppoe_ifname0", "ppp0"}, {"wan_get_dns", "10.0.0.53"}, {"ppp_demand", "1"}});
    put("/tmp/ppp/link", "ppp0");
    stop_pppoecd(0);
    EXPECT_TRUE(ran({"kill", "1234"}));
    EXPECT_FALSE(sim.exists("/tmp/ppp/link"));
    EXPECT_FALSE(nvram_exists("pppoe_ifname0"));
    EXPECT_EQ(nvram_safe_get("wan_get_dns"), "");

    // A pid that is no number is never handed to kill.
    clear_trace();
    // A leading minus makes kill read its argument as a signal or a process group, so passing this
    // on would not address the client's process.
    nvram_set("pppoe_pid0", "-1");
    stop_pppoecd(0);
    EXPECT_TRUE(execs("kill").empty());

    // The hook restarts an on-demand session unless a web action runs.
    clear_trace();
    // Writable arrays, because a main function takes char* and string literals do not convert to
    // that. The second entry is the session number.
    char a0[] = "disconnected_pppoe", a1[] = "0";
    char* argv[] = {a0, a1, nullptr};
    nvram_set("action_service", "start_pppoe");
    EXPECT_EQ(disconnected_pppoe_main(2, argv), 0);
    EXPECT_TRUE(execs("pppoecd").empty());
    nvram_unset("action_service");
    EXPECT_EQ(disconnected_pppoe_main(2, argv), 0);
    // The trace is not cleared between the two calls, so one run in total means the first call
    // started nothing. The return value is 0 both times and cannot tell them apart.
    EXPECT_EQ(execs("pppoecd").size(), 1u);
}

TEST_F(Ppp, ModulesAndStops) {
    start_pppmodules();
    // The count is fixed, so adding or dropping a module in start_pppmodules() means changing it
    // here as well.
    EXPECT_EQ(execs("modprobe").size(), 12u);
    settings({{"wan_vdsl", "1"}, {"wan_iface", "eth1.0007"}});
    put("/tmp/ppp/link", "x");
    clear_trace();
    stop_pppoe();
    EXPECT_FALSE(sim.exists("/tmp/ppp/link"));
    // The complete list of runs by the stop: the VLAN interface is taken down before it is
    // removed, and nothing else is executed.
    EXPECT_EQ(
        execs(), (std::vector<Words>{{"ifconfig", "eth1.0007", "down"}, {"vconfig", "rem", "eth1.0007"}}));
}

}  // namespace
