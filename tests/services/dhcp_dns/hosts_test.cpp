// The hosts file in process: write_hosts_file() as the LAN start calls it,
// append_hosts_entry() as the static leases do; names and domains that are
// no host names are refused and the rest is still written.
#include <gtest/gtest.h>

#include <map>

#include "dhcp_dns/dhcp_dns.h"
#include "inprocess.h"

namespace {

// Calls the hosts file functions directly, with settings stored through nvram_set() and /tmp/hosts
// read back as whole text. One test rewrites the file from settings, the other adds entries one at
// a time to a file that exists. Refused input has to leave no trace in the file, and for one name
// the refusal is also looked up in the recorded syslog entries.
class Hosts : public testkit::InProcessSim {
protected:
    void settings(const std::map<std::string, std::string>& kv) {
        for (auto& [k, v] : kv) ASSERT_EQ(nvram_set(k, v), 0);
    }
};

TEST_F(Hosts, WriteHostsFile) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        std::string hosts;
    };
    const Case cases[] = {
        {"the router's name", {{"router_name", "gw"}, {"lan_domain", "home.lan"}},
            "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n192.168.1.1\tgw.home.lan\n"},
        {"the WAN host name first", {{"router_name", "gw"}, {"wan_hostname", "box"}},
            "127.0.0.1\tlocalhost\n192.168.1.1\tbox\n"},
        {"no name", {{"router_name", ""}}, "127.0.0.1\tlocalhost\n"},
        {"a hostile name", {{"router_name", "gw\n10.0.0.1\tevil"}}, "127.0.0.1\tlocalhost\n"},
        {"a hostile domain", {{"router_name", "gw"}, {"lan_domain", "x\n1.2.3.4\tbank"}},
            "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n"},
        {"a hostile LAN address", {{"router_name", "gw"}, {"lan_ipaddr", "1.2.3.4\n5.6.7.8"}},
            "127.0.0.1\tlocalhost\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run again by hand for each case: wan_hostname=box from the second case would otherwise
        // take the place of the router name in later ones.
        SetUp();
        settings({{"lan_ipaddr", "192.168.1.1"}});
        // Comes after the default address so that a case can replace it, as the hostile LAN
        // address does.
        settings(c.settings);
        // The stale line is in none of the expected texts, so the function must replace the file
        // and not append to it.
        put("/tmp/hosts", "10.0.0.9\tstale\n");
        write_hosts_file();
        EXPECT_EQ(get("/tmp/hosts"), c.hosts);
    }
}

TEST_F(Hosts, AppendHostsEntry) {
    settings({{"lan_domain", "home.lan"}});
    put("/tmp/hosts", "127.0.0.1\tlocalhost\n");
    // The last argument asks for the domain: "pc" becomes pc.home.lan, while "nas" below, with
    // false, stays bare.
    append_hosts_entry("pc", "192.168.1.20", true);
    append_hosts_entry("pc", "192.168.1.21", true);  // the name is there already
    append_hosts_entry("localhost", "::1", true);    // localhost never gets the domain
    append_hosts_entry("nas", "192.168.1.22", false);
    append_hosts_entry("bad name", "192.168.1.23", false);
    append_hosts_entry("ok", "192.168.1.24\n10.0.0.1 bank", false);
    append_hosts_entry("", "192.168.1.25", false);
    EXPECT_EQ(get("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.20\tpc.home.lan\n192.168.1.22\tnas\n");
    bool refused = false;
    for (auto& e : entries())
        if (e.value("op", "") == "syslog" && e.value("msg", "") == "hosts name: refused bad name")
            refused = true;
    EXPECT_TRUE(refused);
}

}  // namespace
