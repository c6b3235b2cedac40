// The simulation's model of kernel modules: the loaders keep /proc/modules
// of the folder up to date and apply the folder's table of what a module
// makes (.sim/module_effects).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netutils.h"
#include "shutils.h"
#include "sys.h"
#include "testkit.h"

namespace {

// Runs module loaders through sys_exec against a simulated folder and checks what they leave
// behind there. SetUp writes an empty module list and an effects table and then selects the
// folder; each test loads or removes modules and compares the list, the network interfaces and the
// wireless phys. The loaders' exit codes can be forced from the folder too, which shows that the
// model changes only when the program succeeds.
class SimModules : public ::testing::Test {
protected:
    void SetUp() override {
        // The list has to exist, even empty: without the file the loaders keep no list, as the
        // last test shows.
        sim.write("/proc/modules", "");
        // Each line is a module, a kind, a name and, for a net entry, an optional hardware
        // address. A module may have several lines, as ath9k does.
        sim.write("/.sim/module_effects",
            "# a comment\n"
            "e1000e net eth0 00:1b:21:00:00:01\n"
            "ath9k phy phy0\n"
            "ath9k phy phy1\n"
            "smsc95xx net eth1\n"
            "bad net ../../etc\n");
        sys_select(sim.root());
    }
    void TearDown() override { sys_select(""); }

    // The module names of /proc/modules, in order.
    std::vector<std::string> loaded() const {
        // Only the first word of a line is the name; the other columns are left out of the
        // comparison.
        std::vector<std::string> names;
        for (const auto& line : split_words(sim.read("/proc/modules"), "\n"))
            names.push_back(split_words(line)[0]);
        return names;
    }
    testkit::SimDir sim;
};

using Names = std::vector<std::string>;

TEST_F(SimModules, LoadersKeepTheModuleList) {
    EXPECT_EQ(sys_exec({"modprobe", "-q", "e1000e"}), 0);
    // The module name comes from the path without its folder and ".ko", so this one is listed as
    // ath9k; the parameter after it is not part of the name.
    EXPECT_EQ(sys_exec({"insmod", "/lib/modules/6.1/ath9k.ko", "overdrive=1"}), 0);
    EXPECT_EQ(sys_exec({"insmod", "usb-common"}), 0);
    EXPECT_EQ(loaded(), (Names{"e1000e", "ath9k", "usb_common"}));
    // A second load changes nothing.
    EXPECT_EQ(sys_exec({"modprobe", "e1000e"}), 0);
    EXPECT_EQ(loaded(), (Names{"e1000e", "ath9k", "usb_common"}));
    // The dash form also finds the entry listed as usb_common.
    EXPECT_EQ(sys_exec({"rmmod", "usb-common"}), 0);
    EXPECT_EQ(sys_exec({"modprobe", "-r", "e1000e"}), 0);
    EXPECT_EQ(loaded(), (Names{"ath9k"}));
    // The shutils helpers see the same list.
    EXPECT_TRUE(module_loaded("ath9k"));
    EXPECT_FALSE(module_loaded("e1000e"));
}

TEST_F(SimModules, EffectsComeAndGoWithTheModule) {
    sys_exec({"modprobe", "e1000e"});
    ASSERT_TRUE(sys_if_exists("eth0"));
    EXPECT_EQ(sim.read("/sys/class/net/eth0/address"), "00:1b:21:00:00:01\n");
    EXPECT_EQ(sim.read("/sys/class/net/eth0/operstate"), "down\n");
    // smsc95xx has no address in the table, so the backend has to make one up for eth1.
    sys_exec({"insmod", "smsc95xx"});
    ASSERT_TRUE(sys_if_exists("eth1"));
    EXPECT_EQ(get_hwaddr("eth1").substr(0, 6), "02:00:");  // a made-up local address
    // Both ath9k lines apply in one load, giving phy0 with index 0 and phy1 with index 1.
    sys_exec({"insmod", "ath9k"});
    EXPECT_EQ(sim.read("/sys/class/ieee80211/phy0/index"), "0\n");
    EXPECT_EQ(sim.read("/sys/class/ieee80211/phy1/index"), "1\n");
    sys_exec({"rmmod", "ath9k"});
    sys_exec({"modprobe", "-r", "e1000e"});
    EXPECT_FALSE(sim.exists("/sys/class/ieee80211/phy0"));
    EXPECT_FALSE(sys_if_exists("eth0"));
    // smsc95xx is still loaded, so its interface outlives the removal of the other two modules.
    EXPECT_TRUE(sys_if_exists("eth1"));
    // An entry naming a path is no interface.
    sys_exec({"insmod", "bad"});
    EXPECT_FALSE(sim.exists("/etc"));
}

TEST_F(SimModules, FailedLoadChangesNothing) {
    // The modprobe rule is tied to the argument e1000e, while the rmmod rule has no arguments and
    // so fails for ath9k too. insmod has no rule and exits with 0.
    sim.write("/.sim/exits.jsonl",
        "{\"program\":\"modprobe\",\"args\":[\"e1000e\"],\"status\":1}\n"
        "{\"program\":\"rmmod\",\"status\":1}\n");
    EXPECT_EQ(sys_exec({"modprobe", "e1000e"}), 1);
    EXPECT_TRUE(loaded().empty());
    EXPECT_FALSE(sys_if_exists("eth0"));
    EXPECT_EQ(sys_exec({"insmod", "ath9k"}), 0);
    EXPECT_EQ(sys_exec({"rmmod", "ath9k"}), 1);
    // A failed removal keeps both the list entry and the phys.
    EXPECT_EQ(loaded(), (Names{"ath9k"}));
    EXPECT_TRUE(sim.exists("/sys/class/ieee80211/phy1/index"));
}

TEST_F(SimModules, NoProcFolderNoList) {
    // A second folder is needed because SetUp has already put /proc/modules into the first.
    testkit::SimDir bare;
    bare.write("/.sim/module_effects", "e1000e net eth0\n");
    sys_select(bare.root());
    EXPECT_EQ(sys_exec({"modprobe", "e1000e"}), 0);
    EXPECT_FALSE(bare.exists("/proc/modules"));
    EXPECT_TRUE(sys_if_exists("eth0"));  // the effects still apply
}

}  // namespace
