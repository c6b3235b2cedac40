// The whole simulated boot on the board of sim/board: devinit, sysinit,
// post_sysinit and init_start on a fresh folder, and a second boot on the
// same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "bootkit.h"

using bootkit::Words;
namespace fs = std::filesystem;

namespace {

const char* const boot_sequence[] = {"devinit", "sysinit", "post_sysinit", "init_start"};

// Services of later subsystems that the boot calls and that may still
// answer "is not built yet".
const std::set<std::string> later_services = {
    "syslog",
    "ipv6",
    "setup_vlans",
    "bridging",
    "lan",
    "deconfigurewifi",
    "configurewifi",
    "set_routes",
    "dnsmasq",
    "bonding",
    "vlantagging",
    "bridgesif",
    "wan_boot",
    "ttraff",
    "radio_on",
    "radio_off",
    "chilli",
    "wifidog",
    "httpd",
    "telnetd",
    "sshd",
    // The static routes the bridging and tagging starts end with.
    "set_routes",
    // The firewall the WAN start runs stops and starts it.
    "sfe",
};

class FullBoot : public ::testing::Test {
protected:
    void SetUp() override {
        bootkit::copy_board(sim);
        auto r = bootkit::install(sim);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs the four boot services; their standard error, in order.
    std::string boot() {
        std::string err;
        for (const char* s : boot_sequence) {
            auto r = testkit::service(sim, {s, "start"});
            EXPECT_EQ(r.status, 0) << s;
            err += r.err;
        }
        return err;
    }

    // The services that said "NAME: OP is not built yet".
    static std::set<std::string> placeholders(const std::string& err) {
        std::set<std::string> out;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) {
            size_t colon = line.find(": ");
            if (colon != std::string::npos && line.size() > 17 &&
                line.compare(line.size() - 17, 17, " is not built yet") == 0)
                out.insert(line.substr(0, colon));
        }
        return out;
    }

    // Every file of the folder with its content (links with their target),
    // leaving out the record of the simulation and the store's database.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(sim.root()); it != fs::recursive_directory_iterator();
             ++it) {
            std::string rel = it->path().string().substr(sim.root().size());
            if (rel == "/trace.jsonl" || rel.rfind("/.sim", 0) == 0 || rel.rfind("/tmp/.nvram", 0) == 0) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file()) out[rel] = sim.read(rel);
            else if (it->is_directory()) out[rel + "/"] = "";
        }
        return out;
    }

    std::string store() const { return testkit::nvram(sim, {"export"}).out; }

    // The daemons left running.  The post-init script is left out: it ends
    // after its work on the router, but a simulated launch never ends.
    Words processes() const {
        Words p = scenario::running(sim);
        p.erase(std::remove(p.begin(), p.end(), "postinit"), p.end());
        std::sort(p.begin(), p.end());
        return p;
    }

    testkit::SimDir sim;
};

TEST_F(FullBoot, BootsWithoutPlaceholdersOfTheBootServices) {
    std::string err = boot();
    for (const auto& name : placeholders(err))
        EXPECT_TRUE(later_services.count(name)) << name << " is not built yet";

    // The boot reached its end.
    EXPECT_EQ(scenario::get(sim, "sysup"), "1");
    // A fresh folder's store has never been set up: the first boot is a
    // full factory reset, with the switch ports and a key for each radio.
    EXPECT_EQ(scenario::get(sim, "port0vlans"), "2");
    EXPECT_FALSE(scenario::get(sim, "wlan0_wpa_psk").empty());
    // The LAN start then settles the candidate ports from the board.
    EXPECT_EQ(scenario::get(sim, "lan_ifnames"), "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
    EXPECT_EQ(
        sim.read("/tmp/loginprompt").rfind("TARVEX v3.0-r50841 std\nRelease: 11/08/22\nBoard: ", 0), 0u);
    auto hostnames = sim.trace_ops("hostname");
    ASSERT_EQ(hostnames.size(), 1u);
    EXPECT_EQ(hostnames[0].value("name", ""), scenario::get(sim, "router_name"));

    Words progs = bootkit::programs(sim);
    for (const char* p : {"/etc/preinit", "startservices", "startservice_f"})
        EXPECT_NE(std::find(progs.begin(), progs.end(), p), progs.end()) << p;
    Words shells = scenario::shells(sim);
    EXPECT_NE(std::find(shells.begin(), shells.end(), "/etc/postinit&"), shells.end());
    EXPECT_NE(std::find(shells.begin(), shells.end(), "/etc/hotplug2.startup"), shells.end());
}

// The first boot's factory reset keeps what sysinit recorded before it
// (the MAC address, the interface name, the driver fingerprints and
// lists): the services of the same boot read them, and the second boot
// loads the remembered drivers instead of probing every candidate again.
TEST_F(FullBoot, TheFirstBootKeepsWhatSysinitRecorded) {
    const char* const facts[] = {"et0macaddr", "et0macaddr_safe", "wl0_ifname", "use_crypto", "intel_eth",
        "pci_detected", "pcidrivers", "usb_detected", "usbdrivers"};
    for (const char* s : {"devinit", "sysinit"}) testkit::service(sim, {s, "start"});
    std::map<std::string, std::string> recorded;
    for (const char* key : facts) recorded[key] = scenario::get(sim, key);
    EXPECT_FALSE(recorded["et0macaddr_safe"].empty());
    EXPECT_FALSE(recorded["pci_detected"].empty());
    for (const char* s : {"post_sysinit", "init_start"}) testkit::service(sim, {s, "start"});
    for (const char* key : facts) EXPECT_EQ(scenario::get(sim, key), recorded[key]) << key;

    // The second boot's detection: the fingerprints match, so only the
    // remembered PCI modules are loaded ("modprobe NAME"), no candidate is
    // tried.
    sim.clear_trace();
    for (const char* s : {"devinit", "sysinit"}) testkit::service(sim, {s, "start"});
    Words remembered;
    std::istringstream list(recorded["pcidrivers"]);
    for (std::string m; list >> m;) remembered.push_back(m);
    Words probed;
    for (auto& argv : scenario::execs(sim))
        if (argv.size() == 2 && argv[0] == "modprobe" &&
            std::find(remembered.begin(), remembered.end(), argv[1]) == remembered.end())
            probed.push_back(argv[1]);
    EXPECT_EQ(probed, Words{});
}

// From the second boot on, every boot leaves the same folder.
TEST_F(FullBoot, ASecondBootOnTheSameFolderIsConsistent) {
    boot();
    auto first = store();
    boot();
    EXPECT_EQ(scenario::get(sim, "ntp_done"), "0");
    EXPECT_FALSE(scenario::get(sim, "et0macaddr").empty());
    // What the reset wrote stays.
    auto first_json = nlohmann::json::parse(first);
    auto second_json = nlohmann::json::parse(store());
    for (const char* key :
        {"port0vlans", "wlan0_wpa_psk", "wlan1_wpa_psk", "http_passwd", "lan_ifnames", "router_name"})
        EXPECT_EQ(second_json.value(key, "?"), first_json.value(key, "!")) << key;
    auto store1 = store();
    auto files1 = files();
    auto procs1 = processes();

    boot();
    EXPECT_EQ(store(), store1);
    auto files2 = files();
    for (auto& [path, content] : files1) {
        auto it = files2.find(path);
        if (it == files2.end()) ADD_FAILURE() << path << " is gone after the second boot";
        else EXPECT_EQ(it->second, content) << path << " differs after the second boot";
    }
    for (auto& [path, content] : files2)
        EXPECT_TRUE(files1.count(path)) << path << " is new after the second boot";
    EXPECT_EQ(processes(), procs1);
}

}  // namespace
