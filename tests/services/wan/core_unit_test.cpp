// The WAN's shared checks and helpers in process, on a simulation folder:
// the lease and peer value checks (with the line breaks an environment
// file cannot carry), the environment reader, the hook folder and links,
// the bounded route sweep, and the IPTV client's options.
#include <gtest/gtest.h>

#include <filesystem>

#include "inprocess.h"
#include "netutils.h"
#include "services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

using Check = bool (*)(const char*, const char*, const std::string&, std::string*);

// The tests call the WAN functions directly in their own process. put and get take paths as the
// board sees them, host turns such a path into the one on disk for std::filesystem, and entries
// gives back the recorded operations, which is how a started program is seen without a real one.
class WanUnit : public testkit::InProcessSim {};

TEST_F(WanUnit, LeaseAndPeerValueChecks) {
    struct Case {
        const char* name;
        Check check;
        std::string value;
        bool ok;
        // For a refused value this is "", the same as the fresh string each row starts with, so a
        // check that writes its output before refusing is caught too.
        std::string out;
    };
    // The lists differ: a router list gives its first word only, while a DNS list keeps every
    // address, folds two spaces into one and is refused as a whole for one bad word. The numeric
    // rows sit on the edges: 4294967295 is the largest 32-bit number, 65536 is one past 16 bits.
    const Case cases[] = {
        {"ipv4", wan_lease_ipv4, "10.0.0.5", true, "10.0.0.5"},
        {"ipv4", wan_lease_ipv4, "10.0.0.5\n", false, ""},
        {"ipv4", wan_lease_ipv4, "10.0.0.256", false, ""},
        {"ipv4", wan_lease_ipv4, "", false, ""},
        {"netmask", wan_lease_netmask, "255.255.252.0", true, "255.255.252.0"},
        {"netmask", wan_lease_netmask, "255.0.255.0", false, ""},
        {"router", wan_lease_router, "10.0.0.1", true, "10.0.0.1"},
        {"router", wan_lease_router, "10.0.0.1 10.0.0.2", true, "10.0.0.1"},
        {"router", wan_lease_router, " 10.0.0.1", true, "10.0.0.1"},
        {"router", wan_lease_router, "x 10.0.0.1", false, ""},
        {"router", wan_lease_router, "10.0.0.1\nnameserver", false, ""},
        {"dns", wan_lease_dns, "1.1.1.1  8.8.8.8", true, "1.1.1.1 8.8.8.8"},
        {"dns", wan_lease_dns, "1.1.1.1\nnameserver 6.6.6.6", false, ""},
        {"dns", wan_lease_dns, "1.1.1.1 ::1", false, ""},
        {"domain", wan_lease_domain, "isp.example", true, "isp.example"},
        {"domain", wan_lease_domain, "isp.example\nsearch evil", false, ""},
        {"domain", wan_lease_domain, "-isp", false, ""},
        {"seconds", wan_lease_seconds, "0", true, "0"},
        {"seconds", wan_lease_seconds, "4294967295", true, "4294967295"},
        {"seconds", wan_lease_seconds, "4294967296", false, ""},
        {"seconds", wan_lease_seconds, "-1", false, ""},
        {"seconds", wan_lease_seconds, "36 00", false, ""},
        {"text", wan_peer_text, "BRAS-1", true, "BRAS-1"},
        {"text", wan_peer_text, "a\nb", false, ""},
        {"text", wan_peer_text, "a'b", true, "a'b"},
        {"text", wan_peer_text, "a\"b", false, ""},
        {"text", wan_peer_text, std::string(128, 'a'), false, ""},
        {"text", wan_peer_text, "caf\xc3\xa9", false, ""},
        {"mtu", wan_peer_mtu, "1492", true, "1492"},
        {"mtu", wan_peer_mtu, "67", false, ""},
        {"mtu", wan_peer_mtu, "65536", false, ""},
        {"ifname", wan_peer_ifname, "ppp0", true, "ppp0"},
        {"ifname", wan_peer_ifname, "ppp0\n", false, ""},
        {"ifname", wan_peer_ifname, "-i", false, ""},
        {"ifname", wan_peer_ifname, "..", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(c.value));
        std::string out;
        EXPECT_EQ(c.check("test", "VAR", c.value, &out), c.ok);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(WanUnit, EnvironmentValuesLoseTheirSpaces) {
    put("/.sim/env", "AC_NAME= BRAS 1 \nEMPTY=\nLONG=" + std::string(200, 'x') + "\n");
    std::string v;
    EXPECT_TRUE(get_env_value("AC_NAME", &v));
    // The inner space goes as well as the outer ones: " BRAS 1 " becomes "BRAS1".
    EXPECT_EQ(v, "BRAS1");
    // A variable that is set but empty gives the same answer as one that is missing.
    EXPECT_FALSE(get_env_value("EMPTY", &v));
    EXPECT_FALSE(get_env_value("MISSING", &v));
    EXPECT_TRUE(get_env_value("LONG", &v));
    // A long value is cut, not refused: of the 200 characters 127 are left and the call still
    // returns true.
    EXPECT_EQ(v.size(), 127u);
}

TEST_F(WanUnit, HookFoldersAndLinks) {
    namespace fs = std::filesystem;
    // A folder others may write becomes the program's own, 0700.
    fs::create_directories(host("/tmp/ppp"));
    fs::permissions(host("/tmp/ppp"), fs::perms::all);
    EXPECT_TRUE(wan_hook_dir("test", "/tmp/ppp"));
    // Masking with perms::all leaves only the nine rwx bits and the set-id and sticky bits in the
    // comparison, not the file type.
    EXPECT_EQ(fs::status(host("/tmp/ppp")).permissions() & fs::perms::all, fs::perms::owner_all);
    // A link in its place is taken away (the link itself, never what it
    // leads to) and the program's own folder made there.
    fs::create_directories(host("/var/elsewhere"));
    fs::create_symlink(host("/var/elsewhere"), host("/tmp/hooks"));
    EXPECT_TRUE(wan_hook_dir("test", "/tmp/hooks"));
    // symlink_status looks at the entry itself; status would follow a link and could not tell it
    // from a folder.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(host("/tmp/hooks"))));
    EXPECT_EQ(fs::status(host("/tmp/hooks")).permissions() & fs::perms::all, fs::perms::owner_all);
    // The folder the link led to still has 0755, the mode it gets under the usual umask of 022. A
    // change of mode made through the link would have left 0700 here.
    EXPECT_EQ(fs::status(host("/var/elsewhere")).permissions() & fs::perms::all,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
            fs::perms::others_exec);

    // A planted link at the hook's place is replaced, its target untouched.
    put("/etc/target", "keep");
    fs::create_symlink(host("/etc/target"), host("/tmp/ppp/ip-up"));
    EXPECT_EQ(wan_hook_link("test", "/tmp/ppp/ip-up", "/sbin/rc"), 0);
    EXPECT_EQ(fs::read_symlink(host("/tmp/ppp/ip-up")).string(), "/sbin/rc");
    EXPECT_EQ(get("/etc/target"), "keep");
    // Calling again over the finished link must also succeed, though a plain symlink call fails
    // when the name exists.
    EXPECT_EQ(wan_hook_link("test", "/tmp/ppp/ip-up", "/sbin/rc"), 0);
    // The temporary name must be gone. symlink_status is needed because a leftover link to
    // /sbin/rc would seem absent if its target did not exist.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("/tmp/ppp/ip-up.new"))));
}

TEST_F(WanUnit, TheRouteSweepNeedsADeviceAndStops) {
    std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Destination and mask of zero make each row a default route. The count of 70 has to lie above
    // the bound, or the first sweep would empty the table.
    for (int i = 0; i < 70; i++) table += "ixp1\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    put("/proc/net/route", table);
    put("/sys/class/net/ixp1/flags", "0x1003\n");
    put("/sys/class/net/ixp1/operstate", "up\n");
    // An empty device name deletes nothing. Had it removed rows, the last sweep below would come
    // up short.
    EXPECT_EQ(wan_route_sweep(""), 0);
    EXPECT_EQ(wan_route_sweep("ixp1"), kWanRouteSweep);
    // The second sweep finds what the first one left, so with a bound of 64 the two return 64 and
    // 6.
    EXPECT_EQ(wan_route_sweep("ixp1"), 70 - kWanRouteSweep);
}

TEST_F(WanUnit, TheIptvClientAsksForNothingOfTheMainWan) {
    nvram_set("wan_proto", "pppoe");
    nvram_set("wan_hostname", "gw1");
    nvram_set("dhcpc_vendorclass", "v1");
    nvram_set("dhcpc_requestip", "10.0.0.9");
    // The main WAN's host name, vendor class and requested address are all set above, so an option
    // that leaked into this client would show in its arguments.
    start_dhcpc("ixp1.0008", "/var/run/udhcpc_tv.pid", "/tmp/udhcpc_tv");
    std::vector<std::string> argv;
    for (auto& e : entries())
        if (e.value("op", "") == "exec" && e["argv"][0] == "udhcpc")
            argv = e["argv"].get<std::vector<std::string>>();
    // The whole vector is compared, which rules out an extra -V, -r or -x. Had no client started,
    // argv would be empty and fail here.
    EXPECT_EQ(
        argv, (std::vector<std::string>{"udhcpc", "-i", "ixp1.0008", "-p", "/var/run/udhcpc_tv.pid", "-s",
                  "/tmp/udhcpc_tv", "-O", "routes", "-O", "msstaticroutes", "-O", "staticroutes"}));
    // Its script is a hook link of its own.
    EXPECT_EQ(std::filesystem::read_symlink(host("/tmp/udhcpc_tv")).string(), "/sbin/rc");
}

TEST_F(WanUnit, AddressHelpers) {
    EXPECT_EQ(get_broadcast("10.8.0.5", "255.255.255.0"), "10.8.0.255");
    EXPECT_EQ(get_broadcast("10.8.0.5", "255.255.255.255"), "10.8.0.5");
    // A mask with a gap in its ones has no broadcast address, so the result is an empty string.
    EXPECT_EQ(get_broadcast("10.8.0.5", "255.0.255.0"), "");
    EXPECT_EQ(getIPFromName("10.0.0.77"), "10.0.0.77");
    EXPECT_EQ(getIPFromName("-x"), "0.0.0.0");
    EXPECT_EQ(getIPFromName("a b"), "0.0.0.0");
    nvram_set("wan_dns", "1.1.1.1 bad 0.0.0.0");
    nvram_set("wan_get_dns", "10.0.0.1 1.1.1.1");
    EXPECT_EQ(get_dns_list(), (std::vector<std::string>{"1.1.1.1", "10.0.0.1"}));
}

}  // namespace
