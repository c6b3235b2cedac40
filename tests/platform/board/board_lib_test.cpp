// The board library against a simulation folder, in process: board code,
// flash partitions, byte order, hashes, the value reader, LEDs and the
// kernel-setting walker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "inprocess.h"
#include "nvram.h"
#include "sys.h"
#include "testkit.h"

namespace {

// Each test works in a fresh folder selected as this process's board.
class BoardLib : public testkit::InProcessSim {};

// Each row sets both sources again, so no row leans on what the one before it left. Code 0 is the
// answer when neither the key nor the machine line names a known board.
TEST_F(BoardLib, RouterBrandFromModelKeyThenCpuinfo) {
    struct Case {
        const char* board;     // KX_BOARD ("" unset)
        const char* hardware;  // cpuinfo machine line (nullptr: no cpuinfo)
        int code;
    };
    const Case cases[] = {
        {"Gateworks Avila GW2348-4", nullptr, 11023},
        {"Gateworks Cambria GW2358-4", nullptr, 11023},
        {"ADI Engineering Pronghorn Metro", nullptr, 11024},
        {"Compex WP188", nullptr, 11025},
        {"", "Gateworks Avila Network Platform", 11023},
        {"", "Intel IXDP425 Development Platform", 11026},
        {"", "Generic DT based system", 0},
        {"", nullptr, 0},
        // The model key wins over the machine line.
        {"Compex WP188", "Gateworks Avila Network Platform", 11025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " / " + (c.hardware ? c.hardware : "-"));
        nvram_set("KX_BOARD", c.board);
        // The old file goes first, because a row with no machine line must find no cpuinfo at all.
        // Without this the row after "Generic DT based system" would still read that row's file.
        sys_unlink("/proc/cpuinfo");
        // The machine name sits behind a Processor line and a blank line, so the lookup has to
        // find the Hardware line and not take the first one. The Processor text is the same in
        // every written file, yet the Generic row expects 0, so that text alone selects no board.
        if (c.hardware)
            sim.write("/proc/cpuinfo",
                std::string("Processor\t: XScale-IXP42x Family rev 1 (v5b)\n\nHardware\t: ") + c.hardware +
                    "\nRevision\t: 0000\n");
        EXPECT_EQ(getRouterBrand(), c.code);
    }
    // These two run with the state of the last table row: the Compex key and the Avila cpuinfo.
    EXPECT_EQ(check_hw_type(), 0);
    EXPECT_FALSE(check_now_boot());
}

TEST_F(BoardLib, MtdNumberByExactName) {
    EXPECT_EQ(getMTD("RedBoot"), -1);  // no /proc/mtd
    sim.write("/proc/mtd",
        "dev:    size   erasesize  name\n"
        "mtd0: 00040000 00020000 \"RedBoot config\"\n"
        "mtd1: 00020000 00020000 \"nvram\"\n"
        "mtd12: 00040000 00020000 \"RedBoot\"\n");
    // The partition "RedBoot config" comes earlier in the list, so a prefix match would return 0
    // here. The number has two digits; reading only the first would give 1.
    EXPECT_EQ(getMTD("RedBoot"), 12);
    EXPECT_EQ(getMTD("nvram"), 1);
    // A shortened name and an empty one both match nothing, although "Red" begins two of the
    // listed names.
    EXPECT_EQ(getMTD("Red"), -1);
    EXPECT_EQ(getMTD(""), -1);
}

TEST_F(BoardLib, ReadAtAndWordInBoardByteOrder) {
    std::string flash(0x20, '\0');
    flash[0x10] = '\x20';
    flash[0x11] = '\x02';
    flash[0x12] = '\x11';
    flash[0x13] = '\x03';
    sim.write("/dev/mtdblock/0", flash);
    unsigned char w[4];
    // An assertion that stops the test, because w has no initial value and must not be compared
    // after a failed read.
    ASSERT_TRUE(board_read_at("/dev/mtdblock/0", 0x10, w, 4));
    // The IXP4xx is big-endian: the bytes 20 02 11 03 are the word 0x20021103
    // on any host.
    EXPECT_EQ(board_word32(w), 0x20021103u);
    // Short reads and missing files fail instead of leaving stale bytes.
    EXPECT_FALSE(board_read_at("/dev/mtdblock/0", 0x1e, w, 4));
    EXPECT_FALSE(board_read_at("/dev/mtdblock/9", 0, w, 4));
    EXPECT_FALSE(board_read_at("/dev/mtdblock/0", -1, w, 4));
}

TEST_F(BoardLib, HashesAreStableFnv1a) {
    // Without input the 64-bit FNV-1a hash is its starting value, printed as 16 lower-case hex
    // digits.
    EXPECT_EQ(hash_string(""), "cbf29ce484222325");
    EXPECT_EQ(hash_string("a"), "af63dc4c8601ec8c");
    EXPECT_NE(hash_string("8086 100e "), hash_string("8086 100f "));
    sim.write("/proc/bus/usb/devices", "a");
    EXPECT_EQ(hash_file_string("/proc/bus/usb/devices"), "af63dc4c8601ec8c");
    // A file that cannot be read gives an empty string, which differs from the 16 digits of an
    // empty text, so a caller can tell the two apart.
    EXPECT_EQ(hash_file_string("/proc/bus/usb/none"), "");
    EXPECT_EQ(hash_file_string(""), "");
}

TEST_F(BoardLib, ValueFromPath) {
    sim.write("/sys/class/ieee80211/phy0/index", "0\n");
    sim.write("/sys/class/ieee80211/phy1/index", " 7\n");
    sim.write("/sys/class/ieee80211/phy2/index", "junk\n");
    sim.write("/sys/x/0", "0x1f\n");
    // Starts at a value that no file holds, so the 0 expected below proves that the call stored
    // something.
    int v = -5;
    EXPECT_EQ(getValueFromPath("/sys/class/ieee80211/phy%d/index", 0, "%d", &v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(getValueFromPath("/sys/class/ieee80211/phy%d/index", 1, "%d", &v), 1);
    EXPECT_EQ(v, 7);
    // Two ways to fail with the same negative result: phy2 has a file without a number in it, phy3
    // has no file.
    EXPECT_LT(getValueFromPath("/sys/class/ieee80211/phy%d/index", 2, "%d", &v), 0);
    EXPECT_LT(getValueFromPath("/sys/class/ieee80211/phy%d/index", 3, "%d", &v), 0);
    EXPECT_EQ(getValueFromPath("/sys/x/%d", 0, "%x", &v), 1);
    EXPECT_EQ(v, 0x1f);
    // Only one "%d" in the path, one integer conversion in the scan format.
    EXPECT_LT(getValueFromPath("/sys/%s/%d", 0, "%d", &v), 0);
    // A string conversion would write characters into the int behind the pointer, so the format is
    // refused although the file itself reads well.
    EXPECT_LT(getValueFromPath("/sys/x/%d", 0, "%s", &v), 0);
    EXPECT_LT(getValueFromPath(nullptr, 0, "%d", &v), 0);
}

TEST_F(BoardLib, IfcountByPrefix) {
    // The mtu file only serves to create the interface's folder; the count goes by the names under
    // /sys/class/net.
    for (const char* i : {"eth0", "eth1", "ixp0", "lo"})
        sim.write(std::string("/sys/class/net/") + i + "/mtu", "1500\n");
    EXPECT_EQ(getifcount("eth"), 2);
    EXPECT_EQ(getifcount("ixp"), 1);
    EXPECT_EQ(getifcount("wlan"), 0);
}

TEST_F(BoardLib, LedControlOnOffFlash) {
    sim.write("/sys/class/leds/power/brightness", "0\n");
    sim.write("/sys/class/leds/power/max_brightness", "255\n");
    sim.write("/sys/class/leds/power/trigger", "none\n");
    sim.write("/sys/class/leds/diag/brightness", "1\n");
    // The first argument picks the LED, here 0 for power and 1 for diag; the second is the action:
    // 0 on, 1 off, 2 flash. "On" ends at 255, the figure in this LED's max_brightness, not at 1.
    led_control(0, 0);
    EXPECT_EQ(sim.read("/sys/class/leds/power/brightness"), "255");
    led_control(1, 1);
    EXPECT_EQ(sim.read("/sys/class/leds/diag/brightness"), "0");
    // Flashing is left to the kernel's timer trigger, so one write is enough and no process has to
    // keep toggling the LED.
    led_control(0, 2);
    EXPECT_EQ(sim.read("/sys/class/leds/power/trigger"), "timer");
    // LEDs the board lacks and numbers outside the table change nothing.
    sim.clear_trace();
    led_control(4, 0);
    led_control(99, 0);
    led_control(-1, 1);
    EXPECT_TRUE(sim.trace_ops("write").empty());
}

// The callback is a free function with no object to keep its results in, hence these globals. They
// outlive a walk and must be cleared before the next one. The vector keeps the order of the calls,
// the map gives the folder and file name behind a key.
std::vector<std::string> g_keys;
std::map<std::string, std::string> g_dirs;
void record(const char* dir, const char* key, const char* name, int mode) {
    g_keys.push_back(std::string(key) + (mode ? "/1" : "/0"));
    g_dirs[key] = std::string(dir) + "|" + name;
}

TEST_F(BoardLib, SysctlWalkKeysAndBounds) {
    sim.write("/proc/sys/net/ipv4/tcp_fin_timeout", "60\n");
    sim.write("/proc/sys/net/ipv4/conf/br0/rp_filter", "1\n");
    sim.write("/proc/sys/net/ipv4/conf/br0/deep/deeper/x", "1\n");  // too deep
    sim.write("/proc/sys/net/ipv4/route/flush", "");                // write-only
    chmod(sim.path("/proc/sys/net/ipv4/route/flush").c_str(), 0200);
    sim.write("/proc/sys/net/ipv4/tcp_available_congestion_control", "reno\n");  // read-only
    chmod(sim.path("/proc/sys/net/ipv4/tcp_available_congestion_control").c_str(), 0444);
    sim.write("/proc/sys/vm/swappiness", "60\n");
    sim.write("/proc/sys/vm/sub/y", "1\n");  // vm: only the folder's own files
    sim.write("/proc/sys/kernel/panic", "0\n");
    sim.write("/proc/sys/kernel/core_pattern", "core\n");  // runs programs: never
    sim.write("/proc/sys/kernel/modprobe", "/sbin/modprobe\n");
    sim.write("/proc/sys/fs/file-max", "1000\n");  // not walked
    g_keys.clear();
    g_dirs.clear();
    sysctl_apply(1, record);
    // Whole vectors are compared, so a missing key, an extra one and a changed order all fail. Of
    // the eleven files written above, four are reported.
    const std::vector<std::string> want = {
        "net.ipv4.conf.br0.rp_filter/1", "net.ipv4.tcp_fin_timeout/1", "vm.swappiness/1", "kernel.panic/1"};
    EXPECT_EQ(g_keys, want);
    // The callback gets the full folder without a closing slash and the bare file name, while the
    // key is the path below /proc/sys with dots for slashes.
    EXPECT_EQ(g_dirs["net.ipv4.conf.br0.rp_filter"], "/proc/sys/net/ipv4/conf/br0|rp_filter");
}

}  // namespace
