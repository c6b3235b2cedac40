// Driver detection: the probe over the candidate modules, the remembered
// lists and hardware fingerprints, and the forced probe of detectdrivers.
#include <gtest/gtest.h>

#include "boardkit.h"

namespace {

using boardkit::has;
using boardkit::loads;
using scenario::Words;

// A PCI bus with two network cards (lines of /proc/bus/pci/devices).
const char* kPciBus =
    "0008\t808610d3\t1c\t48000000\t0\n"
    "0010\t10ec8168\t1b\t48010000\t0\n";

class Detect : public ::testing::Test {
protected:
    void SetUp() override {
        boardkit::ixp_board(sim);
        sim.write("/proc/bus/pci/devices", kPciBus);
    }
    // The probe's own runs: "modprobe m", "modprobe -r m", "insmod m",
    // "rmmod m" (the support loads "modprobe -q ..." left out).
    Words probe() const {
        Words out;
        for (const auto& l : loads(sim))
            if (l.rfind("modprobe -q ", 0) != 0) out.push_back(l);
        return out;
    }
    int count(const std::string& line) const {
        Words p = probe();
        return static_cast<int>(std::count(p.begin(), p.end(), line));
    }
    testkit::SimDir sim;
};

TEST_F(Detect, NewHardwareKeepsModulesThatMakeInterfacesInProbeOrder) {
    // e1000e and r8169 make a port each; tg3 loads but finds no card;
    // e1000 cannot be loaded at all.
    sim.write("/.sim/module_effects", "r8169 net eth1\ne1000e net eth0\n");
    sim.write("/.sim/exits.jsonl", "{\"program\":\"modprobe\",\"args\":[\"e1000\"],\"status\":1}\n");
    auto r = scenario::service(sim, {"detectdrivers", "start"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(scenario::get(sim, "pcidrivers"), "e1000e r8169");
    Words p = probe();
    // Every PCI candidate is tried once; all but the two kept are unloaded.
    int pci_loads = 0, pci_unloads = 0;
    for (const auto& l : p) {
        if (l.rfind("modprobe -r ", 0) == 0) pci_unloads++;
        else if (l.rfind("modprobe ", 0) == 0) pci_loads++;
    }
    EXPECT_EQ(pci_loads, 115);
    EXPECT_EQ(pci_unloads, 113);
    EXPECT_EQ(count("modprobe -r e1000e"), 0);
    EXPECT_EQ(count("modprobe -r r8169"), 0);
    EXPECT_EQ(count("modprobe -r tg3"), 1);    // loaded, no interface
    EXPECT_EQ(count("modprobe -r e1000"), 1);  // failed to load
    EXPECT_TRUE(boardkit::in_order(p, {"modprobe e1000", "modprobe -r e1000", "modprobe e1000e",
                                          "modprobe e1000gcu", "modprobe -r e1000gcu"}));
    Words mods = boardkit::loaded(sim);
    EXPECT_TRUE(has(mods, "e1000e"));
    EXPECT_TRUE(has(mods, "r8169"));
    EXPECT_FALSE(has(mods, "tg3"));
    // The fingerprint is kept, and the store committed.
    EXPECT_EQ(scenario::get(sim, "pci_detected").size(), 16u);
    EXPECT_TRUE(sim.exists("/usr/local/nvram/nvram.img"));
}

TEST_F(Detect, UnchangedHardwareLoadsOnlyTheRememberedList) {
    sim.write("/.sim/module_effects", "e1000e net eth0\nr8169 net eth1\n");
    scenario::service(sim, {"detectdrivers", "start"});
    const std::string fingerprint = scenario::get(sim, "pci_detected");

    // The next boot: the same cards, nothing loaded yet.
    sim.write("/proc/modules", "");
    sim.write("/.sim/module_effects", "");
    auto r = scenario::service(sim, {"sysinit", "start"});
    EXPECT_EQ(r.status, 0);
    Words p = probe();
    EXPECT_TRUE(has(p, "modprobe e1000e"));
    EXPECT_TRUE(has(p, "modprobe r8169"));
    for (const auto& l : p) EXPECT_EQ(l.rfind("modprobe -r", 0), std::string::npos) << l;
    EXPECT_EQ(scenario::get(sim, "pci_detected"), fingerprint);
    EXPECT_EQ(scenario::get(sim, "intel_eth"), "1");
}

TEST_F(Detect, UnchangedHardwareWithEmptyListLoadsNothing) {
    scenario::service(sim, {"detectdrivers", "start"});  // finds nothing
    ASSERT_EQ(scenario::get(sim, "pcidrivers"), "");
    sim.write("/proc/modules", "");
    scenario::service(sim, {"sysinit", "start"});
    for (const auto& l : probe()) EXPECT_NE(l.rfind("modprobe ", 0), 0u) << l;
    EXPECT_EQ(scenario::get(sim, "intel_eth"), "0");
}

TEST_F(Detect, RememberedListOnlyLoadsCandidates) {
    sim.write("/.sim/module_effects", "e1000e net eth0\n");
    scenario::service(sim, {"detectdrivers", "start"});
    scenario::set(sim, "pcidrivers", "e1000e /tmp/evil.ko -v dummy tg3");
    sim.write("/proc/modules", "");
    scenario::service(sim, {"sysinit", "start"});
    Words p = probe();
    EXPECT_TRUE(has(p, "modprobe e1000e"));
    EXPECT_TRUE(has(p, "modprobe tg3"));
    EXPECT_FALSE(has(p, "modprobe /tmp/evil.ko"));
    EXPECT_FALSE(has(p, "modprobe -v"));
    EXPECT_FALSE(has(p, "modprobe dummy"));
    EXPECT_TRUE(has(scenario::log_lines(sim),
        "detectdrivers: pcidrivers names \"/tmp/evil.ko\", which is no candidate "
        "module, left out"));
}

TEST_F(Detect, AlreadyLoadedCandidateIsLeftAlone) {
    // The virtual machine's NIC, loaded before the probe, with its port.
    sim.write("/proc/modules", "virtio_net 16384 0 - Live 0x0\n");
    sim.write("/sys/class/net/eth0/mtu", "1500\n");
    sim.write("/.sim/module_effects", "virtio_net net eth0\nr8169 net eth1\n");
    scenario::service(sim, {"detectdrivers", "start"});
    EXPECT_EQ(count("modprobe virtio_net"), 0);
    EXPECT_EQ(count("modprobe -r virtio_net"), 0);
    EXPECT_EQ(scenario::get(sim, "pcidrivers"), "r8169");
    EXPECT_TRUE(has(boardkit::loaded(sim), "virtio_net"));
    EXPECT_TRUE(sim.exists("/sys/class/net/eth0/mtu"));
}

TEST_F(Detect, UsbProbeUsesInsmodAndRmmod) {
    sim.write("/proc/bus/usb/devices", "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1\n");
    sim.write("/.sim/module_effects", "smsc95xx net eth0\n");
    scenario::service(sim, {"detectdrivers", "start"});
    EXPECT_EQ(scenario::get(sim, "usbdrivers"), "smsc95xx");
    EXPECT_EQ(scenario::get(sim, "pcidrivers"), "");
    EXPECT_EQ(count("insmod smsc95xx"), 1);
    EXPECT_EQ(count("rmmod smsc95xx"), 0);
    EXPECT_EQ(count("insmod asix"), 1);
    EXPECT_EQ(count("rmmod asix"), 1);
    // usbnet came with the support modules before the probe: not a find.
    EXPECT_TRUE(has(loads(sim), "modprobe -q usbnet"));
    EXPECT_EQ(count("insmod usbnet"), 0);
    EXPECT_EQ(count("rmmod usbnet"), 0);
    EXPECT_EQ(scenario::get(sim, "usb_detected").size(), 16u);
}

TEST_F(Detect, NoUsbListNoUsbProbe) {
    scenario::service(sim, {"detectdrivers", "start"});
    for (const auto& l : probe()) EXPECT_TRUE(l.rfind("modprobe", 0) == 0) << l;
    EXPECT_EQ(scenario::get(sim, "usb_detected"), "0");
}

TEST_F(Detect, DetectdriversProbesAgainOnSameHardware) {
    sim.write("/.sim/module_effects", "e1000e net eth0\n");
    scenario::service(sim, {"detectdrivers", "start"});
    const std::string fingerprint = scenario::get(sim, "pci_detected");
    scenario::service(sim, {"detectdrivers", "start"});
    // e1000e is loaded now: the second probe leaves it alone and keeps it
    // in the list it was found for; the full probe still ran over the others.
    EXPECT_EQ(count("modprobe -r tg3"), 1);
    EXPECT_EQ(count("modprobe e1000e"), 0);
    EXPECT_EQ(count("modprobe -r e1000e"), 0);
    EXPECT_EQ(scenario::get(sim, "pcidrivers"), "e1000e");
    EXPECT_EQ(scenario::get(sim, "pci_detected"), fingerprint);
    // A board whose cards changed gets a new fingerprint.
    sim.write("/proc/bus/pci/devices", "0008\t808610d3\t1c\t48000000\t0\n");
    scenario::service(sim, {"detectdrivers", "start"});
    EXPECT_NE(scenario::get(sim, "pci_detected"), fingerprint);
}

}  // namespace
