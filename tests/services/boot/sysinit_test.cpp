// Board initialisation (sysinit): the wireless module decisions, the MAC
// addresses from the EEPROM and the RedBoot partition, the board-specific
// drivers, the clock and the old settings database.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "boardkit.h"

namespace {

using boardkit::effects;
using boardkit::has;
using boardkit::in_order;
using boardkit::loads;
using scenario::Words;

// Both paths name the same chip, 0x51 on I2C bus 0. They differ in the adapter's directory,
// "i2c-adapter:i2c-0" or plain "i2c-0", and MacAddresses has a row for each.
const char* kEeprom = "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0051/eeprom";
const char* kEeprom2 = "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom";

// Takes integers so that zero bytes survive. A literal such as "\x00\xd0" turned into a
// std::string would end at its first NUL and give an empty string. The cast keeps the low eight
// bits, so 0xd0 is stored as that byte whether char is signed or not.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// 16 bytes of EEPROM: ixp0's address, ixp1's, then unprogrammed bytes.
std::string eeprom(int last0, int last1) {
    // last0 lands at offset 5 and last1 at offset 11, so eeprom(0x01, 0x02) holds
    // 00:d0:12:aa:bb:01 followed by 00:d0:12:aa:bb:02.
    return bytes(
        {0x00, 0xd0, 0x12, 0xaa, 0xbb, last0, 0x00, 0xd0, 0x12, 0xaa, 0xbb, last1, 0xff, 0xff, 0xff, 0xff});
}

// A RedBoot partition (mtd2) with the given 4 bytes at 0x1F800 and the
// Compex port addresses after them.
void redboot(const testkit::SimDir& sim, const std::string& word) {
    // The row with the name "RedBoot" is mtd2, and its number has to agree with the
    // /dev/mtdblock/2 written below. If the rows are renumbered, the block device must move with
    // them.
    sim.write("/proc/mtd",
        "dev:    size   erasesize  name\n"
        "mtd0: 00020000 00020000 \"nvram\"\n"
        "mtd1: 00100000 00020000 \"linux\"\n"
        "mtd2: 00040000 00020000 \"RedBoot\"\n");
    // Half of the 0x40000 bytes the table declares, which is enough: the last byte placed below
    // sits at 0x1F81D. The 0xff filling is what erased flash reads as.
    std::string flash(0x20000, '\xff');
    // Swaps four bytes for the word, so a word of four bytes leaves the image length unchanged.
    // The two port addresses start 8 bytes apart, at 0x1F810 and 0x1F818, with two filler bytes
    // between them.
    flash.replace(0x1F800, 4, word);
    flash.replace(0x1F810, 6, bytes({0x00, 0x80, 0x48, 0x11, 0x22, 0x33}));
    flash.replace(0x1F818, 6, bytes({0x00, 0x80, 0x48, 0x11, 0x22, 0x34}));
    sim.write("/dev/mtdblock/2", flash);
}

// The wireless part of the loader runs.
Words radio_loads(const testkit::SimDir& sim) {
    // WirelessModuleDecisions repeats these ten names when it filters the loaded modules. A module
    // added here has to be added there too, or the load commands and the final state are judged by
    // different lists.
    static const std::set<std::string> radio = {"ath9k", "ath9k_htc", "ath", "mac80211", "cfg80211", "compat",
        "compat_firmware_class", "ath_hal", "ath_pci", "ath_ahb"};
    Words out;
    for (auto& argv : scenario::execs(sim)) {
        if (argv[0] != "modprobe" && argv[0] != "insmod" && argv[0] != "rmmod") continue;
        // The module is the last word in "modprobe -q ath9k" and "rmmod ath9k", but the second in
        // "insmod ath9k overdrive=0", where a parameter follows it. Checking both places catches
        // all three forms, and the size test guards a command without arguments.
        if (radio.count(argv.back()) || (argv.size() > 1 && radio.count(argv[1])))
            out.push_back(boardkit::joined(argv));
    }
    return out;
}

// Load order, with the modules others build on first. The table compares whole command lists, so a
// change of order fails the test as well as a lost module.
const Words kStack = {"modprobe -q compat", "modprobe -q compat_firmware_class", "modprobe -q cfg80211",
    "modprobe -q mac80211", "modprobe -q ath"};
// The reverse of kStack without ath. Rows in which ath was loaded put "rmmod ath" in front of this
// list; the "no radio" row has no ath preloaded and uses the list alone.
const Words kStackDown = {"rmmod mac80211", "rmmod cfg80211", "rmmod compat_firmware_class", "rmmod compat"};

// Joins the lists in the order given, so a row can be written as stack up, driver attempts, stack
// down.
Words cat(std::initializer_list<Words> parts) {
    Words out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each row is one boot on a fresh simulated board. It checks both the exact sequence of radio
// module commands and what is left loaded, since a driver that is tried and removed again shows in
// the first but not in the second.
TEST(Sysinit, WirelessModuleDecisions) {
    struct Case {
        const char* what;
        const char* device;   // PCI id in slot 01.0, "" none
        // Each line ties a module to a phy that appears when it is loaded, as in "ath9k phy phy0".
        // An empty string lets the drivers load without bringing any phy, which is how the row for
        // a card that makes none is set up.
        std::string effects;  // .sim/module_effects
        std::vector<std::pair<const char*, const char*>> settings;
        std::string preloaded;  // /proc/modules before the boot
        Words want;
        // Compared as a list, so the names must stand in the order in which boardkit::loaded
        // returns them.
        Words kept;  // loaded afterwards
    };
    // In the "one ath9k card" row ath9k brings phy0 and stays, then ath9k_htc is tried, adds no
    // phy and is removed. With no phy from either, both go, then ath and the stack. A refused
    // setting drops the whole parameter: "1 debug=1" gives plain "insmod ath9k", and the bad rate
    // control gives modprobe without ratectl.
    const Case cases[] = {
        {"no radio", "", "", {},
            "compat 1 0 - Live 0\ncompat_firmware_class 1 0 - Live 0\ncfg80211 1 0 - Live 0\n"
            "mac80211 1 0 - Live 0\n",
            kStackDown, {}},
        {"one ath9k card", "0x0029", "ath9k phy phy0\n", {}, "",
            cat({kStack, {"insmod ath9k overdrive=0", "insmod ath9k_htc", "rmmod ath9k_htc"}}),
            {"compat", "compat_firmware_class", "cfg80211", "mac80211", "ath", "ath9k"}},
        {"no_ath9k", "0x002a", "ath9k phy phy0\n", {{"no_ath9k", "1"}}, "",
            cat({kStack, {"rmmod ath"}, kStackDown}), {}},
        {"card that makes no phy", "0x0030", "", {}, "",
            cat({kStack,
                {"insmod ath9k overdrive=0", "rmmod ath9k", "insmod ath9k_htc", "rmmod ath9k_htc",
                    "rmmod ath"},
                kStackDown}),
            {}},
        // Each driver that brings phys of its own is kept.
        {"ath9k and an htc radio", "0x0029", "ath9k phy phy0\nath9k phy phy1\nath9k_htc phy phy2\n", {}, "",
            cat({kStack, {"insmod ath9k overdrive=0", "insmod ath9k_htc"}}),
            {"compat", "compat_firmware_class", "cfg80211", "mac80211", "ath", "ath9k", "ath9k_htc"}},
        {"overdrive", "0x0029", "ath9k phy phy0\n", {{"power_overdrive", "3"}}, "",
            cat({kStack, {"insmod ath9k overdrive=3", "insmod ath9k_htc", "rmmod ath9k_htc"}}),
            {"compat", "compat_firmware_class", "cfg80211", "mac80211", "ath", "ath9k"}},
        {"overdrive that is no number", "0x0029", "ath9k phy phy0\n", {{"power_overdrive", "1 debug=1"}}, "",
            cat({kStack, {"insmod ath9k", "insmod ath9k_htc", "rmmod ath9k_htc"}}),
            {"compat", "compat_firmware_class", "cfg80211", "mac80211", "ath", "ath9k"}},
        {"legacy card", "0x0013", "", {}, "",
            {"modprobe -q ath_hal", "insmod ath_pci ratectl=minstrel", "insmod ath_ahb ratectl=minstrel"},
            {"ath_hal", "ath_pci", "ath_ahb"}},
        {"legacy card, bad rate control", "0x001a", "", {{"rate_control", "x;reboot"}}, "",
            {"modprobe -q ath_hal", "modprobe -q ath_pci", "modprobe -q ath_ahb"},
            {"ath_hal", "ath_pci", "ath_ahb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        boardkit::ixp_board(sim);
        // A row with an empty id writes no device file here, which is what makes it the "no radio"
        // case.
        if (*c.device) sim.write("/sys/bus/pci/devices/0000:00:01.0/device", std::string(c.device) + "\n");
        sim.write("/.sim/module_effects", c.effects);
        sim.write("/proc/modules", c.preloaded);
        for (auto& [k, v] : c.settings) scenario::set(sim, k, v);
        auto r = scenario::service(sim, {"sysinit", "start"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(radio_loads(sim), c.want);
        Words kept;
        // The boot loads other modules too, such as the Ethernet and watchdog drivers, so the list
        // is cut down to the radio names before it is compared.
        for (const auto& m : boardkit::loaded(sim))
            if (has({"ath9k", "ath9k_htc", "ath", "mac80211", "cfg80211", "compat", "compat_firmware_class",
                        "ath_hal", "ath_pci", "ath_ahb"},
                    m))
                kept.push_back(m);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(Sysinit, LogsRefusedModuleParameters) {
    testkit::SimDir sim;
    boardkit::ixp_board(sim);
    // The card sits in slot 03.0 here, while the table above puts its cards in 01.0.
    sim.write("/sys/bus/pci/devices/0000:00:03.0/device", "0x0029\n");
    scenario::set(sim, "power_overdrive", "-5");
    scenario::service(sim, {"sysinit", "start"});
    // The message quotes the refused value, so the log shows what was stored. A negative number is
    // refused just as the text in the table above is.
    EXPECT_TRUE(
        has(scenario::log_lines(sim), "sysinit: power_overdrive \"-5\" is no small number, left out"));
}

TEST(Sysinit, MacAddresses) {
    struct Case {
        const char* what;
        const char* eeprom_path;  // nullptr: no EEPROM
        std::string word;         // RedBoot bytes at 0x1F800, "" no RedBoot
        // Upper case, the form kept in the settings. The addresses given to the interfaces in
        // hwaddr are lower case, so the two columns cannot be compared with each other directly.
        std::string mac;          // et0macaddr afterwards
        Words hwaddr;             // the address settings, in order
        std::string err_part;     // in the progress lines ("" none expected)
    };
    // The marker in flash order. Read as a big-endian word it is 0x20021103. The "other RedBoot
    // word" row stores 03 11 02 20, which gives that value only when read as little-endian, so it
    // catches a check that uses the wrong byte order.
    const std::string compex = bytes({0x20, 0x02, 0x11, 0x03});
    // The Compex row expects four address settings: the EEPROM pair is applied first and the
    // RedBoot pair then replaces it. The recorded address is therefore the later one,
    // 00:80:48:11:22:33, although an EEPROM is present.
    const Case cases[] = {
        {"EEPROM", kEeprom, "", "00:D0:12:AA:BB:01",
            {"hwaddr ixp0 00:d0:12:aa:bb:01", "hwaddr ixp1 00:d0:12:aa:bb:02"}, ""},
        {"EEPROM at the newer path", kEeprom2, "", "00:D0:12:AA:BB:01",
            {"hwaddr ixp0 00:d0:12:aa:bb:01", "hwaddr ixp1 00:d0:12:aa:bb:02"}, ""},
        // Without an EEPROM the driver's address of ixp0 is recorded.
        {"no EEPROM", nullptr, "", "00:0D:B9:1A:2B:30", {}, ""},
        {"Compex WP188", kEeprom, compex, "00:80:48:11:22:33",
            {"hwaddr ixp0 00:d0:12:aa:bb:01", "hwaddr ixp1 00:d0:12:aa:bb:02",
                "hwaddr ixp0 00:80:48:11:22:33", "hwaddr ixp1 00:80:48:11:22:34"},
            "Compex WP188 detected\nconfigure IXP0 to 00:80:48:11:22:33\n"
            "configure IXP1 to 00:80:48:11:22:34\n"},
        // The same bytes the other way round are no Compex marker on this
        // big-endian board.
        {"other RedBoot word", kEeprom, bytes({0x03, 0x11, 0x02, 0x20}), "00:D0:12:AA:BB:01",
            {"hwaddr ixp0 00:d0:12:aa:bb:01", "hwaddr ixp1 00:d0:12:aa:bb:02"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimDir sim;
        boardkit::ixp_board(sim);
        if (c.eeprom_path) sim.write(c.eeprom_path, eeprom(0x01, 0x02));
        if (!c.word.empty()) redboot(sim, c.word);
        auto r = scenario::service(sim, {"sysinit", "start"});
        // Exact comparison, so the "no EEPROM" row also proves that no interface address is set
        // when there is nothing to set it from.
        EXPECT_EQ(effects(sim, {"if_hwaddr"}), c.hwaddr);
        EXPECT_EQ(scenario::get(sim, "et0macaddr"), c.mac);
        // The second key must hold the same address as et0macaddr in each row, including the one
        // where RedBoot overrides the EEPROM.
        EXPECT_EQ(scenario::get(sim, "et0macaddr_safe"), c.mac);
        if (!c.err_part.empty()) {
            // Heading and expected lines are searched for as one string, so the Compex lines must
            // follow the heading directly.
            EXPECT_NE(r.err.find("Detect additional Device capabilities\n" + c.err_part), std::string::npos)
                << r.err;
            // The ports go down for the change and up again.
            EXPECT_TRUE(in_order(effects(sim, {"exec", "if_hwaddr"}),
                {"ifconfig ixp0 0.0.0.0 down", "ifconfig ixp1 0.0.0.0 down", "hwaddr ixp0 00:80:48:11:22:33",
                    "hwaddr ixp1 00:80:48:11:22:34", "ifconfig ixp0 0.0.0.0 up",
                    "ifconfig ixp1 0.0.0.0 up"}));
        } else {
            EXPECT_EQ(r.err.find("Compex"), std::string::npos);
        }
    }
}

TEST(Sysinit, BoardDrivers) {
    struct Case {
        const char* board;
        Words present;
        Words absent;
    };
    // The absent lists keep similar boards apart: the GW2348-4 and GW2355 rows each name the
    // other's SPI driver. "modprobe -q spi-ixp4xx" is also the beginning of "modprobe -q
    // spi-ixp4xx-gw2355", so these checks depend on has() matching whole entries.
    const Case cases[] = {
        {"Gateworks Avila GW2348-4",
            {"modprobe -q spi-algo-bit", "modprobe -q spi-ixp4xx", "modprobe -q ks8995m", "sleep 1000000",
                "/proc/driver/KS8995M = R01=01", "modprobe -q scsi_mod", "modprobe -q pata_ixp4xx_cf"},
            {"modprobe -q spi-ixp4xx-gw2355"}},
        {"Gateworks Avila GW2355",
            {"modprobe -q spi-algo-bit", "modprobe -q spi-ixp4xx-gw2355", "modprobe -q ks8995m",
                "modprobe -q pata_ixp4xx_cf"},
            {"modprobe -q spi-ixp4xx"}},
        {"Gateworks Avila GW2342", {"modprobe -q ks8995m"}, {"modprobe -q pata_ixp4xx_cf"}},
        {"ADI Engineering Pronghorn Metro",
            {"setmac -f /dev/mtdblock/7 -n 1 -i 0 -r npe_eth0_esa",
                "setmac -f /dev/mtdblock/7 -n 1 -i 1 -r npe_eth1_esa"},
            {"modprobe -q ks8995m", "modprobe -q pata_ixp4xx_cf"}},
        {"Compex WP188", {}, {"modprobe -q ks8995m", "setmac -f /dev/mtdblock/7 -n 1 -i 0 -r npe_eth0_esa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        testkit::SimDir sim;
        boardkit::ixp_board(sim);
        // Stored after ixp_board, so the row's name is the one in place when the service starts.
        scenario::set(sim, "KX_BOARD", c.board);
        scenario::service(sim, {"sysinit", "start"});
        // Taken without a filter, because the present lists mix module loads, a pause, a /proc
        // write and setmac commands.
        Words got = effects(sim);
        for (const auto& w : c.present) EXPECT_TRUE(has(got, w)) << w;
        for (const auto& w : c.absent) EXPECT_FALSE(has(got, w)) << w;
    }
}

TEST(Sysinit, NodesClockKeysAndLeds) {
    testkit::SimDir sim;
    boardkit::ixp_board(sim);
    auto r = scenario::service(sim, {"sysinit", "start"});
    EXPECT_EQ(r.status, 0);
    // The trace shows the mode in decimal. On Linux S_IFCHR is octal 20000, so with 0644 this is
    // 8192 + 420 = 8612, and the first entry reads "mknod /dev/gpio 8612 127,0".
    const std::string chr = std::to_string(S_IFCHR | 0644);
    Words got = effects(sim);
    // in_order tolerates other effects between the listed ones, so a new boot step does not break
    // this test unless it changes the sequence. The Ethernet modules, for one, have to precede the
    // ifconfig lines, as the interfaces come from their driver.
    EXPECT_TRUE(in_order(
        got, {"mknod /dev/gpio " + chr + " 127,0", "mknod /dev/rtc " + chr + " 254,0",
                 "mknod /dev/crypto " + chr + " 10,70", "mount -o remount,rw /", "console_loglevel 4",
                 "modprobe -q usb-common", "modprobe -q ixp400th", "modprobe -q ixp400",
                 "modprobe -q ixp400_eth", "ifconfig ixp0 0.0.0.0 up", "ifconfig ixp1 0.0.0.0 up",
                 "modprobe -q ocf", "modprobe -q cryptodev", "modprobe -q ad7418", "modprobe -q ixp4xx_wdt",
                 "ledtool 4 1", "clock 0", "hwclock -s -u", "/bin/tar -xzf /dev/mtdblock/4 -C /",
                 "sh: echo phy0tpt > /sys/devices/platform/leds-gpio/leds/generic_4/trigger",
                 "sh: echo phy1tpt > /sys/devices/platform/leds-gpio/leds/generic_5/trigger",
                 "sh: echo phy2tpt > /sys/devices/platform/leds-gpio/leds/generic_6/trigger",
                 "sh: echo phy3tpt > /sys/devices/platform/leds-gpio/leds/generic_7/trigger"}))
        << boardkit::joined(got);
    // No old database was written in this test, so the converter must not run. OldSettingsDatabase
    // covers the opposite case.
    EXPECT_FALSE(has(got, "/usr/sbin/convertnvram"));
    EXPECT_EQ(scenario::get(sim, "wl0_ifname"), "wlan0");
    EXPECT_EQ(scenario::get(sim, "use_crypto"), "0");
    EXPECT_EQ(scenario::get(sim, "intel_eth"), "0");
    // rfind with position 0 can match only at the start, so this asks whether the progress output
    // begins with these two lines.
    EXPECT_EQ(r.err.rfind("set console loglevel\ntry modules for ethernet adapters\n", 0), 0u) << r.err;
}

TEST(Sysinit, ConsoleLevelMustBeALevel) {
    // 0 and 9 lie just outside the accepted range, "4x" starts with a valid digit but has text
    // after it, and the last value is empty.
    for (const char* level : {"0", "9", "4x", ""}) {
        SCOPED_TRACE(level);
        testkit::SimDir sim;
        boardkit::ixp_board(sim);
        scenario::set(sim, "console_loglevel", level);
        scenario::service(sim, {"sysinit", "start"});
        // A bad value must lead to no call at all, not to the level 4 that the boot in
        // NodesClockKeysAndLeds sets.
        EXPECT_TRUE(sim.trace_ops("console_loglevel").empty());
    }
}

TEST(Sysinit, OldSettingsDatabase) {
    struct Case {
        int convert_status;
        bool erased;
    };
    // Exit status 0 stands for a finished conversion and 1 for a failed one. Both runs must call
    // the converter; they differ in what may follow.
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.convert_status);
        testkit::SimDir sim;
        boardkit::ixp_board(sim);
        // The presence of this file is what makes the boot run the converter.
        sim.write("/tmp/nvram/nvram.db", "old");
        // Makes the simulated converter exit with the row's status.
        sim.write("/.sim/exits.jsonl",
            "{\"program\":\"/usr/sbin/convertnvram\",\"status\":" + std::to_string(c.convert_status) + "}\n");
        scenario::service(sim, {"sysinit", "start"});
        Words got = effects(sim, {"exec"});
        EXPECT_TRUE(has(got, "/usr/sbin/convertnvram"));
        // The old partition is erased only once its settings are kept.
        EXPECT_EQ(has(got, "/sbin/mtd erase nvram"), c.erased);
        // The new image exists only after a successful conversion, so a failed one leaves neither
        // an image nor an erased partition.
        EXPECT_EQ(sim.exists("/usr/local/nvram/nvram.img"), c.erased);
    }
}

TEST(Sysinit, SimulatedBoardBoots) {
    testkit::SimDir sim;
    namespace fs = std::filesystem;
    // copy_symlinks recreates links as links instead of copying what they point to. Without
    // overwrite_existing the copy would throw on a file the fresh directory already holds.
    fs::copy(SIM_BOARD, sim.root(),
        fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    // devinit runs on the same directory before sysinit, so sysinit works on the state it leaves
    // behind.
    EXPECT_EQ(scenario::service(sim, {"devinit", "start"}).status, 0);
    auto r = scenario::service(sim, {"sysinit", "start"});
    EXPECT_EQ(r.status, 0);
    // Two phys with consecutive indexes are expected, both from ath9k: ath9k_htc must be gone
    // again by the end of the boot.
    EXPECT_EQ(sim.read("/sys/class/ieee80211/phy0/index"), "0\n");
    EXPECT_EQ(sim.read("/sys/class/ieee80211/phy1/index"), "1\n");
    Words mods = boardkit::loaded(sim);
    EXPECT_TRUE(has(mods, "ath9k"));
    EXPECT_FALSE(has(mods, "ath9k_htc"));
    EXPECT_TRUE(has(mods, "ks8995m"));  // a Gateworks Avila
    EXPECT_EQ(scenario::get(sim, "et0macaddr"), "00:D0:12:AA:BB:01");
    EXPECT_EQ(sim.read("/sys/class/net/ixp1/address"), "00:d0:12:aa:bb:02\n");
    EXPECT_EQ(r.err.find("Compex"), std::string::npos);
    // Any value passes; the check is that the boot recorded something under this key.
    EXPECT_NE(scenario::get(sim, "pci_detected"), "");
}

}  // namespace
