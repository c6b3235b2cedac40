// The heartbeat login in process against a simulation folder: the server
// chosen, the client's configuration, its start and stop, and refused
// values.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "linkskit.h"
#include "services.h"
#include "wan/wan.h"

namespace {

using linkskit::Settings;
using linkskit::Words;

// Adds nothing to LinkSim but a suite name. Both tests call SetUp and TearDown inside their bodies
// as well as having googletest call them around the body, so the fixture must stand a second SetUp
// in a row and a second TearDown.
class Heartbeat : public linkskit::LinkSim {};

TEST_F(Heartbeat, ServerChoiceAndConfiguration) {
    struct Case {
        const char* name;
        Settings kv;
        const char* server_name;
        std::string conf_server;  // "authserver ..." and "authdomain ..." lines
    };
    const Case cases[] = {
        {"fixed address", {{"hb_server_ip", "10.1.1.1"}, {"wan_get_domain", "vic.bigpond.net.au"}},
            "10.1.1.1", "authserver 10.1.1.1\n"},
        {"regional domain (factory list)",
            {{"hb_server_ip", "0.0.0.0"}, {"wan_get_domain", "vic.bigpond.net.au"}},
            "sm-server.vic.bigpond.net.au", "authserver sm-server\nauthdomain vic.bigpond.net.au\n"},
        {"regional domain of a changed list",
            {{"hb_domains", "north.isp.example south.isp.example"}, {"hb_server_label", "login"},
                {"wan_get_domain", "south.isp.example"}},
            "login.south.isp.example", "authserver login\nauthdomain south.isp.example\n"},
        {"unknown domain: the gateway", {{"hb_server_ip", "0.0.0.0"}, {"wan_get_domain", "example.org"}},
            "10.0.0.1", "authserver 10.0.0.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        settings({{"wan_proto", "heartbeat"}, {"wan_gateway", "10.0.0.1"}, {"ppp_username", "frank"},
            {"ppp_passwd", "hb secret"}});
        settings(c.kv);
        EXPECT_EQ(start_heartbeat_boot(), 0);
        EXPECT_EQ(nvram_safe_get("hb_server_name"), c.server_name);
        // The whole text is compared, so an added, missing or reordered line fails every case.
        EXPECT_EQ(
            get("/tmp/bpalogin.conf"), "username frank\npassword hb secret\n" + c.conf_server +
                                           "localport 5050\nlogging syslog\ndebuglevel "
                                           "2\nminheartbeatinterval 60\nmaxheartbeatinterval 420\n"
                                           "connectedprog hb_connect\ndisconnectedprog hb_disconnect\n");
        // The file holds the password in plain text, so only its owner may read it.
        EXPECT_EQ(mode_of("/tmp/bpalogin.conf"), 0600);
        EXPECT_TRUE(ran({"bpalogin", "-c", "/tmp/bpalogin.conf"}));
        // The client's hooks lead to the program.
        for (const char* hook : {"/tmp/hb_connect", "/tmp/hb_disconnect"})
            EXPECT_EQ(std::filesystem::read_symlink(sim.path(hook)).string(), "/sbin/rc") << hook;
        EXPECT_TRUE(ran({"/tmp/ppp/redial", "30"}));
        // The message is expected just where the case's name contains "gateway", so renaming a
        // case can change what is checked.
        EXPECT_EQ(logged("Can't find HB server from domain! Use gateway."),
            std::string(c.name).find("gateway") != std::string::npos);
        EXPECT_EQ(trace_text().find("hb secret"), std::string::npos);
        TearDown();
    }
}

TEST_F(Heartbeat, RedialEarlierLoginHostileValuesAndStop) {
    settings({{"wan_proto", "heartbeat"}, {"hb_server_ip", "10.1.1.1"}, {"ppp_username", "frank"},
        {"ppp_passwd", "x"}});
    // With this mark of an earlier login in place, the redial start must pass -t and launch no
    // further redial process.
    put("/tmp/hb_connect_success", "");
    EXPECT_EQ(start_heartbeat_redial(), 0);
    EXPECT_TRUE(ran({"bpalogin", "-c", "/tmp/bpalogin.conf", "-t"}));
    EXPECT_TRUE(execs("/tmp/ppp/redial").empty());

    for (const char* key : {"ppp_username", "ppp_passwd"}) {
        SCOPED_TRACE(key);
        SetUp();
        settings({{"wan_proto", "heartbeat"}, {"hb_server_ip", "10.1.1.1"}, {"ppp_username", "frank"},
            {"ppp_passwd", "x"}});
        // Written out as it stands, the line break would end the value at "x" and make the rest a
        // connectedprog line of its own. The start must fail before the file or the client exists.
        nvram_set(key, "x\nconnectedprog /tmp/evil");
        EXPECT_EQ(start_heartbeat_boot(), -1);
        EXPECT_FALSE(sim.exists("/tmp/bpalogin.conf"));
        EXPECT_TRUE(execs("bpalogin").empty());
        EXPECT_TRUE(logged(std::string(key) + " cannot stand in /tmp/bpalogin.conf"));
        TearDown();
    }

    SetUp();
    // Under another protocol the start counts as a success but runs no command.
    nvram_set("wan_proto", "dhcp");
    EXPECT_EQ(start_heartbeat_boot(), 0);
    EXPECT_TRUE(execs().empty());
    // Gives the simulation a running client, process 700, for the stop to find.
    put("/.sim/processes", "700\tbpalogin\n");
    put("/tmp/ppp/link", "x");
    stop_heartbeat();
    EXPECT_FALSE(sim.exists("/tmp/ppp/link"));
    EXPECT_TRUE(logged("bpalogin successfully stopped"));
}

}  // namespace
