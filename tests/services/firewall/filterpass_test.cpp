// The filter pass of `service firewall start` in simulation beyond the
// case files: the same build on a system without the firmware's
// extensions, the service filters, and hostile values in every list key
// the pass reads.  The stores start from the case files "plain" (a static
// WAN that is up, filter on, the store made only of its keys) and
// "restrictions".
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fwsim.h"

namespace {

using Store = fwsim::StoreMap;
using fwsim::Words;

Store base_store() { return fwsim::store_map("plain"); }
Store restrictions_store() { return fwsim::store_map("restrictions"); }

// The board of "plain" with this store; extra: more interfaces of the
// board ("name" or "name/bridge").
fwsim::Build build(const Store& store, bool extensions = true, const Words& extra = {}) {
    fwsim::Case c = fwsim::load_case("plain");
    c.store.assign(store.begin(), store.end());
    c.board.extensions = extensions;
    for (const auto& e : extra) c.board.interfaces.push_back(e);
    return fwsim::build(c);
}

std::vector<std::string> chain_lines(const std::string& ipt, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : fwsim::lines(ipt))
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// No restriction: the RELATED,ESTABLISHED accept comes before "-j upnp".
TEST(FilterPass, EstablishedFirstWithoutRestriction) {
    fwsim::Build b = build(base_store());
    auto l = fwsim::lines(b.ipt);
    auto at = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) - l.begin(); };
    EXPECT_LT(at("-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT"), at("-A FORWARD -j upnp"));
}

// Without the firmware's extensions the text is the same less the lines
// that need them, each missing extension named once.
TEST(FilterPass, StockSystemLeavesOutOnlyTheExtensionLines) {
    fwsim::Build with = build(restrictions_store());
    fwsim::Build without = build(restrictions_store(), false);
    EXPECT_EQ(without.ipt, fwsim::strip_extensions(with.ipt));
    for (const char* ext : {"TRIGGER", "webstr", "layer7", "ipp2p", "ndpi", "mac-destination"}) {
        int n = 0;
        for (const auto& l : without.log)
            if (l.find(std::string("extension ") + ext + " is missing") != std::string::npos) n++;
        EXPECT_EQ(n, 1) << ext;
    }
}

// Port words whose range starts at 0 block what they name (iptables takes
// 0 as the low end of a range); a single 0, a leading zero or a reversed
// range is still left out.
TEST(FilterPass, PortRangesFromZero) {
    Store s = base_store();
    s["filter_port"] = "tcp:0:100 udp:00:5 both:5:0";
    s["filter_rule1"] = "$STAT:1$NAME:low$$";
    s["filter_tod1"] = "0:0 23:59 0-6";
    s["filter_dport_grp1"] = "both:0:1024 tcp:0:0";
    s["filter_rule2"] = "$STAT:2$NAME:svc$$";
    s["filter_tod2"] = "0:0 23:59 0-6";
    s["filter_port_grp2"] = "low";
    s["filter_services"] = "$NAME:003:low$PROT:003:udp$PORT:006:0:1023<&nbsp;>";
    fwsim::Build b = build(s);
    EXPECT_EQ(chain_lines(b.ipt, "-A FORWARD -i br0 -p "),
        (std::vector<std::string>{"-A FORWARD -i br0 -p tcp --dport 0:100 -j DROP"}));
    EXPECT_EQ(
        chain_lines(b.ipt, "-A grp_1 "), (std::vector<std::string>{"-A grp_1 -p tcp --dport 0:1024 -j DROP",
                                             "-A grp_1 -p udp --dport 0:1024 -j DROP"}));
    EXPECT_EQ(chain_lines(b.ipt, "-A advgrp_2 "),
        (std::vector<std::string>{"-A advgrp_2 -p udp --dport 0:1023 -j DROP"}));
    for (const char* refused : {"udp:00:5", "both:5:0", "tcp:0:0"}) {
        bool named = false;
        for (const auto& l : b.log) named = named || l.find(refused) != std::string::npos;
        EXPECT_TRUE(named) << refused;
    }
}

// The port lines of a rule with several inbound interfaces come per
// interface, its tcp line before its udp line.
TEST(FilterPass, PortLinesPerInterface) {
    Store s = base_store();
    s["filter_rule3"] = "$STAT:1$NAME:two$IF:br0 ixp0$$";
    s["filter_tod3"] = "0:0 23:59 0-6";
    s["filter_dport_grp3"] = "both:80:81 udp:53:53";
    fwsim::Build b = build(s);
    EXPECT_EQ(chain_lines(b.ipt, "-A grp_3 "), (std::vector<std::string>{
                                                   "-A grp_3 -i br0 -p tcp --dport 80:81 -j DROP",
                                                   "-A grp_3 -i br0 -p udp --dport 80:81 -j DROP",
                                                   "-A grp_3 -i ixp0 -p tcp --dport 80:81 -j DROP",
                                                   "-A grp_3 -i ixp0 -p udp --dport 80:81 -j DROP",
                                                   "-A grp_3 -i br0 -p udp --dport 53:53 -j DROP",
                                                   "-A grp_3 -i ixp0 -p udp --dport 53:53 -j DROP",
                                               }));
}

TEST(ServiceFilters, CatalogueMatches) {
    Store s = base_store();
    s["filter_rule3"] = "$STAT:1$NAME:x$$";
    s["filter_port_grp3"] = "bittorrent<&nbsp;>ares<&nbsp;>FTP<&nbsp;>windows-telemetry<&nbsp;>";
    // A user entry named like a built-in adds its rules after the built-in's.
    s["filter_services"] =
        "$NAME:010:bittorrent$PROT:003:udp$PORT:004:6881<&nbsp;>"
        "$NAME:017:windows-telemetry$PROT:003:tcp$PORT:003:443<&nbsp;>"
        "$NAME:3x:broken$PROT:003:tcp$PORT:002:80<&nbsp;>";
    fwsim::Build b = build(s);
    auto adv = chain_lines(b.ipt, "-A advgrp_3 ");
    ASSERT_GE(adv.size(), 5u);
    EXPECT_EQ(adv[0], "-A advgrp_3 -m ndpi --proto bittorrent -j DROP");
    EXPECT_EQ(adv[1], "-A advgrp_3 -p udp --dport 6881 -j DROP");
    EXPECT_EQ(adv[2], "-A advgrp_3 -m ipp2p --ares -j DROP");
    // "FTP" matches nothing: names are compared byte for byte.
    EXPECT_EQ(adv[3], "-A advgrp_3 -p tcp --dport 443 -j DROP");
    EXPECT_EQ(adv.size(), 4u + 167u);
    EXPECT_EQ(adv[4], "-A advgrp_3 -d 4.144.0.0/12 -j DROP");
    // Status 1: advgrp_3 is filled, but grp_3 has no rule jumping to it.
    for (const auto& l : chain_lines(b.ipt, "-A grp_3 ")) EXPECT_EQ(l.find("advgrp"), std::string::npos);
}

// One webstr rule with the whole list; a string rule for each piece the
// separator ends, "https://" cut off, an empty piece left out (the string
// match refuses an empty pattern).
TEST(ServiceFilters, WebHostPieces) {
    Store s = base_store();
    s["filter_rule6"] = "$STAT:2$NAME:x$$";
    s["filter_web_host6"] = "<&nbsp;>https://a.example<&nbsp;>b.example";
    fwsim::Build b = build(s);
    EXPECT_EQ(chain_lines(b.ipt, "-A advgrp_6 "),
        (std::vector<std::string>{
            "-A advgrp_6 -p tcp -m webstr --host \"<&nbsp;>https://a.example<&nbsp;>b.example\" "
            "-j REJECT --reject-with tcp-reset",
            "-A advgrp_6 -p tcp -m string --string \"a.example\" --algo bm --from 1 --to 600 "
            "-j REJECT --reject-with tcp-reset"}));

    // A list too long for one rule line loses its webstr rule (logged), not
    // its string rules.
    std::string many;
    for (int i = 0; i < 40; i++) many += std::string(100, 'a' + i % 26) + ".example<&nbsp;>";
    s["filter_web_host6"] = many;
    fwsim::Build big = build(s);
    auto lines = chain_lines(big.ipt, "-A advgrp_6 ");
    EXPECT_EQ(lines.size(), 40u);
    for (const auto& l : lines) EXPECT_NE(l.find("-m string"), std::string::npos);
    bool named = false;
    for (const auto& l : big.log) named = named || l.find("filter_web_host6") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(ServiceFilters, TelemetryFlags) {
    testkit::SimDir sim;
    Store s = base_store();
    s["dnsmasq_telemetry"] = "1";
    s["filter_rule5"] = "$STAT:2$NAME:x$$";
    s["filter_port_grp5"] = "ubnt-telemetry<&nbsp;>";
    s["filter_services"] = "$NAME:014:ubnt-telemetry$PROT:003:p2p$PORT:003:0:0<&nbsp;>";
    fwsim::prepare_with(sim, "plain", s);
    testkit::service(sim, {"firewall", "start"});
    auto get = [&](const std::string& k) {
        auto r = testkit::nvram(sim, {"get", k});
        return r.out.substr(0, r.out.find('\n'));
    };
    EXPECT_EQ(get("dnsmasq_ubnt_telemetry"), "1");
    EXPECT_EQ(get("dnsmasq_ms_telemetry"), "0");
    EXPECT_EQ(get("dnsmasq_telemetry"), "0");
    EXPECT_EQ(chain_lines(sim.read("/tmp/.ipt"), "-A advgrp_5 ").size(), 15u);
}

bool endswith_rule(const std::string& line, int n) {
    for (const char* op : {"add", "del"}) {
        std::string tail = std::string("/sbin/filter ") + op + " " + std::to_string(n);
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// Hostile values: each case adds bad entries to a list key beside good
// ones (or replaces a field).  The rule text must be the one the good
// entries alone give, and the log must name the key.
TEST(FilterPass, HostileValuesLeaveTheRestIntact) {
    Store base = restrictions_store();
    fwsim::Build clean = build(base);
    struct Case {
        std::string key;
        std::string hostile;     // the value with bad entries
        std::string logged;      // the key the log line names
        std::string names = "";  // service names added to filter_port_grp2
    } cases[] = {
        {"filter_mac_grp1", base["filter_mac_grp1"] + " 00:11:22:33:44:7\n-A\tINPUT -j ACCEPT 0:1:2",
            "filter_mac_grp1"},
        {"filter_ip_grp1",
            base["filter_ip_grp1"] + " 5;reboot 300 1.2.3.4/0 9-1.2.3.4.5 -s 10.0.0.0/8 " +
                "192.168.1.103-192.168.1.100 07",
            "filter_ip_grp1"},
        {"filter_dport_grp2", base["filter_dport_grp2"] + " tcp:80:70 icmp:1:2 tcp:1:99999 tcp:-j:ACCEPT",
            "filter_dport_grp2"},
        {"filter_port", base["filter_port"] + " tcp:80 udp:00:5 udp:5:0 both:22:22\"", "filter_port"},
        // Names that no catalogue entry has match nothing.
        {"filter_port_grp2", base["filter_port_grp2"] + "<&nbsp;>evil -j ACCEPT<&nbsp;>x\ny", ""},
        {"filter_services",
            base["filter_services"] + "$NAME:009:bad proto$PROT:002:l7$PORT:003:0:0<&nbsp;>"
                                      "$NAME:004:evil$PROT:003:tcp$PORT:009:1 -j DROP<&nbsp;>"
                                      "$NAME:005:weird$PROT:004:http$PORT:002:80<&nbsp;>",
            "filter_services", "<&nbsp;>bad proto<&nbsp;>evil<&nbsp;>weird"},
        {"filter_services_1",
            base["filter_services_1"] + "$NAME:005:evil2$PROT:004:both$PORT:007:1:99999<&nbsp;>"
                                        "$NAME:006:-evil4$PROT:003:dpi$PORT:003:0:0<&nbsp;>"
                                        "$NAME:006:evil\"5$PROT:002:l7$PORT:003:0:0<&nbsp;>",
            "filter_services", "<&nbsp;>evil2<&nbsp;>-evil4<&nbsp;>evil\"5"},
        {"filter_web_host2",
            base["filter_web_host2"] + "bad\" -j ACCEPT \"<&nbsp;>back\\slash<&nbsp;>" +
                std::string(200, 'a') + "<&nbsp;>",
            "filter_web_host2"},
        {"filter_web_url2", base["filter_web_url2"] + "x\x01y<&nbsp;>", "filter_web_url2"},
        {"filter_rule2", "$STAT:2$NAME:games$IF:br0 -j;x$$", "filter_rule2"},
        {"filter_tod3", "8:0 12:0 6;* * * * * root reboot", "filter_tod3"},
        {"filter_tod1", "22:0 6:30 1-5\n* * * * * root reboot", ""},
        {"dmz_ipaddr", "5 -j ACCEPT", "dmz_ipaddr"},
        {"bridges", "br9>1 -j>ACCEPT", "bridges"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Store s = base;
        s[c.key] = c.hostile;
        s["filter_port_grp2"] += c.names;
        if (c.key == "dmz_ipaddr") s["dmz_enable"] = "1";
        fwsim::Build b = build(s);
        EXPECT_EQ(b.status, 0);
        if (c.key == "filter_tod3") {
            // A schedule that does not read: no crontab line, no jump, flag 0.
            std::string expected;
            for (const auto& l : fwsim::lines(clean.crontab))
                if (!endswith_rule(l, 3)) expected += l + "\n";
            EXPECT_EQ(b.crontab, expected);
        } else {
            EXPECT_EQ(b.crontab, clean.crontab);
        }
        EXPECT_EQ(b.ipt, clean.ipt);
        EXPECT_EQ(b.rule, clean.rule);
        for (const auto& line : fwsim::lines(b.ipt)) EXPECT_EQ(extgrammar::check(line), "") << line;
        if (c.logged.empty()) continue;
        bool named = false;
        for (const auto& l : b.log) named = named || l.find(c.logged) != std::string::npos;
        EXPECT_TRUE(named) << "no log line names " << c.logged;
    }
}

}  // namespace
