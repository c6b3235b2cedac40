// Board initialisation of the IXP4xx board, run once at boot after devinit:
// device nodes of the board's devices, the console log level, Ethernet and
// wireless drivers, the network processor's drivers, MAC addresses from the
// EEPROM or the RedBoot partition, the switch, compact-flash and watchdog
// drivers, the clock, the configuration archive, an old settings database,
// and the radio LED triggers.  Progress goes to standard error.
#include <cstdio>

#include "board.h"
#include "boot/boot.h"
#include "wireless/wireless.h"
#include "services.h"

namespace {

const char* const kEepromPaths[] = {
    "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0051/eeprom",
    "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom",
};

// Device identifiers of the Atheros cards, as the kernel prints them.
const char* const kLegacyIds[] = {"0x0007", "0x0012", "0x0013", "0x0015", "0x0016", "0x0017", "0x0018",
    "0x0019", "0x001a", "0x001b", "0x001c", "0x001d", "0x0207", "0x018a", "0x1014", "0x101a", "0x9013",
    "0xff16", "0xff1a"};
const char* const kAth9kIds[] = {"0x0023", "0x0024", "0x0027", "0x0029", "0x002a", "0x002b", "0x002c",
    "0x002d", "0x002e", "0x0030", "0x0031", "0x0032", "0x0033", "0x0034", "0x0035", "0x0036", "0x0037",
    "0x0038", "0x000b", "0xabcd"};

// The Compex WP188 marks its RedBoot partition with this word at 0x1F800
// and keeps the two port addresses after it.
const uint32_t kCompexMagic = 0x20021103;
const long kCompexMagicAt = 0x1F800;
const long kCompexMac0At = 0x1F810;
const long kCompexMac1At = 0x1F818;

// What the wireless drivers brought along during this run.
struct RadioCount {
    int max_phys = 0;  // the largest number of phys seen so far
    int kept = 0;      // wireless driver modules kept
};

template <size_t N>
bool listed(const std::string& id, const char* const (&ids)[N]) {
    for (const char* i : ids)
        if (id == i) return true;
    return false;
}

std::string mac_text(const unsigned char* b) {
    return kx_sprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

void sysinit_node(const char* path, unsigned major_no, unsigned minor_no) {
    sys_mknod(path, S_IFCHR | 0644, makedev(major_no, minor_no));
}

void sysinit_ports(const char* state) {
    eval_va("ifconfig", "ixp0", "0.0.0.0", state);
    eval_va("ifconfig", "ixp1", "0.0.0.0", state);
}

void sysinit_store_mac(const std::string& mac) {
    nvram_set("et0macaddr_safe", mac);
    nvram_set("et0macaddr", mac);
}

// The number of phys the radios show: phy0, phy1, ... as long as each one's
// index file reads its own number.  (The kernel numbers phys in the order it
// makes them, so phyN holds index N.)
int sysinit_count_phys() {
    int i = 0;
    for (;; i++) {
        int value = -1;
        if (getValueFromPath("/sys/class/ieee80211/phy%d/index", i, "%d", &value) < 0 || value != i) break;
    }
    return i;
}

// After a wireless driver module was loaded: it is kept when it brought
// phys that were not there before.
bool sysinit_phy_check(RadioCount& rc) {
    int count = sysinit_count_phys();
    if (count == 0 || count <= rc.max_phys) return false;
    rc.max_phys = count;
    rc.kept++;
    return true;
}

// Which card families sit in the 16 slots of PCI bus 0.
void sysinit_pci_classes(bool* legacy, bool* ath9k) {
    *legacy = *ath9k = false;
    static const char* const slots[] = {
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f"};
    for (const char* s : slots) {
        std::string slot = kx_sprintf("0%s.0", s);
        std::string text;
        std::string id;
        if (sys_read_file(kx_sprintf("/sys/bus/pci/devices/0000:00:%s/device", slot.c_str()), &text)) {
            auto words = split_words(text);
            if (!words.empty()) id = words[0];
        }
        if (listed(id, kLegacyIds)) *legacy = true;
        if (listed(id, kAth9kIds)) *ath9k = true;
    }
}

void sysinit_legacy_radio() {
    fprintf(stderr, "load ATH 802.11 a/b/g Driver\n");
    insmod("ath_hal");
    const std::string rate = nvram_default_get("rate_control", "minstrel");
    if (nvram_exists("rate_control") && !valid_kernel_word(rate)) {
        kx_loginfo(
            "sysinit", "rate_control \"%s\" is no rate control name, left out", log_safe(rate).c_str());
        insmod("ath_pci");
        insmod("ath_ahb");
    } else if (nvram_exists("rate_control")) {
        eval_va("insmod", "ath_pci", "ratectl=" + rate);
        eval_va("insmod", "ath_ahb", "ratectl=" + rate);
    } else {
        insmod("ath_pci");
        insmod("ath_ahb");
    }
}

void sysinit_ath9k(RadioCount& rc) {
    fprintf(stderr, "load ATH9K 802.11n Driver\n");
    static const char* const support[] = {"xxhash", "zstd_compress", "zstd_decompress", "lzo_compress",
        "lzo_decompress", "lz4_compress", "lz4_decompress", "lzma_compress", "lzma_decompress", "compat",
        "compat_firmware_class", "cfg80211", "mac80211", "ath"};
    for (const char* m : support) insmod(m);
    if (!nvram_match("no_ath9k", "1")) {
        const std::string overdrive = nvram_default_get("power_overdrive", "0");
        if (valid_decimal(overdrive, 0, 99)) {
            eval_va("insmod", "ath9k", "overdrive=" + overdrive);
        } else {
            kx_loginfo("sysinit", "power_overdrive \"%s\" is no small number, left out",
                log_safe(overdrive).c_str());
            eval_va("insmod", "ath9k");
        }
        if (!sysinit_phy_check(rc)) rmmod("ath9k");
        eval_va("insmod", "ath9k_htc");
        if (!sysinit_phy_check(rc)) rmmod("ath9k_htc");
    }
    if (rc.kept == 0) rmmod("ath");
    delete_ath9k_devices(nullptr);
}

// Bytes 0-5 of the EEPROM are ixp0's address, 6-11 ixp1's.
void sysinit_eeprom_macs() {
    fprintf(stderr, "Read MAC Addresses from EEPROM\n");
    for (const char* path : kEepromPaths) {
        if (!f_exists(path)) continue;
        unsigned char buf[16];
        if (!board_read_at(path, 0, buf, sizeof buf)) return;
        std::string mac0 = mac_text(buf);
        sysinit_store_mac(mac0);
        set_hwaddr("ixp0", mac0);
        set_hwaddr("ixp1", mac_text(buf + 6));
        return;
    }
}

void sysinit_kendin_switch(const std::string& board) {
    fprintf(stderr, "Load SPI Kendin Switch Driver\n");
    insmod("spi-algo-bit");
    insmod(board == "Gateworks Avila GW2355" ? "spi-ixp4xx-gw2355" : "spi-ixp4xx");
    insmod("ks8995m");
    sys_usleep(1000000);
    writeproc("/proc/driver/KS8995M", "R01=01");
}

// The Compex WP188 keeps its port addresses in the RedBoot partition.
void sysinit_redboot_macs() {
    fprintf(stderr, "Detect additional Device capabilities\n");
    int mtd = getMTD("RedBoot");
    if (mtd < 0) return;
    const std::string part = kx_sprintf("/dev/mtdblock/%d", mtd);
    unsigned char word[4];
    if (!board_read_at(part, kCompexMagicAt, word, sizeof word) || board_word32(word) != kCompexMagic) return;
    fprintf(stderr, "Compex WP188 detected\n");
    sysinit_ports("down");
    unsigned char mac[6];
    if (board_read_at(part, kCompexMac0At, mac, sizeof mac)) {
        std::string text = mac_text(mac);
        fprintf(stderr, "configure IXP0 to %s\n", text.c_str());
        sysinit_store_mac(text);
        set_hwaddr("ixp0", text);
    }
    if (board_read_at(part, kCompexMac1At, mac, sizeof mac)) {
        std::string text = mac_text(mac);
        fprintf(stderr, "configure IXP1 to %s\n", text.c_str());
        set_hwaddr("ixp1", text);
    }
    sysinit_ports("up");
}

void sysinit_record_ixp0_mac() {
    std::string mac = get_hwaddr("ixp0");
    if (!mac.empty()) sysinit_store_mac(mac);
}

// An old-format settings database left by an earlier firmware: convert it
// into the store, keep the result, and only then erase the old partition.
void sysinit_convert_old_store() {
    if (!f_exists("/tmp/nvram/nvram.db")) return;
    if (eval_va("/usr/sbin/convertnvram") != 0) {
        kx_loginfo("sysinit", "converting the old settings failed, the nvram partition is kept");
        return;
    }
    if (nvram_commit() != 0) {
        kx_loginfo("sysinit", "storing the converted settings failed, the nvram partition is kept");
        return;
    }
    eval_va("/sbin/mtd", "erase", "nvram");
}

}  // namespace

int start_sysinit() {
    sysinit_node("/dev/gpio", 127, 0);
    sysinit_node("/dev/rtc", 254, 0);
    sysinit_node("/dev/crypto", 10, 70);

    eval_va("mount", "-o", "remount,rw", "/");

    fprintf(stderr, "set console loglevel\n");
    const std::string level = nvram_safe_get("console_loglevel");
    if (valid_decimal(level, 1, 8)) sys_console_loglevel(atoi(level.c_str()));
    else
        kx_loginfo("sysinit", "console_loglevel \"%s\" is no log level from 1 to 8, left out",
            log_safe(level).c_str());

    fprintf(stderr, "try modules for ethernet adapters\n");
    nvram_set("intel_eth", "0");
    if (detect_ethernet_drivers()) nvram_set("intel_eth", "1");

    bool legacy, ath9k;
    sysinit_pci_classes(&legacy, &ath9k);
    RadioCount rc;
    if (legacy) sysinit_legacy_radio();
    if (ath9k) sysinit_ath9k(rc);
    if (rc.kept == 0) {
        rmmod("mac80211");
        rmmod("cfg80211");
        rmmod("compat_firmware_class");
        rmmod("compat");
    }

    fprintf(stderr, "load IXP helper\n");
    insmod("ixp400th");
    fprintf(stderr, "load IXP Core Driver\n");
    insmod("ixp400");
    fprintf(stderr, "load IXP Ethernet Driver\n");
    insmod("ixp400_eth");
    fprintf(stderr, "initialize Ethernet\n");
    sysinit_ports("up");

    fprintf(stderr, "Load OCF Drivers\n");
    insmod("ocf");
    insmod("cryptodev");
    fprintf(stderr, "Load Sensor Driver\n");
    insmod("ad7418");

    sysinit_eeprom_macs();

    const int brand = getRouterBrand();
    const std::string board = nvram_safe_get("KX_BOARD");
    sysinit_ports("up");

    if (brand == 11023) sysinit_kendin_switch(board);

    sysinit_redboot_macs();

    if (board == "ADI Engineering Pronghorn Metro") {
        fprintf(stderr, "Pronghorn Metro detected\n");
        eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "0", "-r", "npe_eth0_esa");
        eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "1", "-r", "npe_eth1_esa");
        sysinit_record_ixp0_mac();
    }
    sysinit_record_ixp0_mac();

    if (board == "Gateworks Avila GW2348-4" || board == "Gateworks Cambria GW2358-4" ||
        board == "Gateworks Avila GW2355" || board == "Gateworks Avila GW2345") {
        fprintf(stderr, "Load CF Card Driver\n");
        insmod("scsi_mod");
        insmod("scsi_wait_scan");
        insmod("sd_mod");
        insmod("libata");
        insmod("pata_ixp4xx_cf");
    }

    fprintf(stderr, "Load Hardware Watchdog\n");
    insmod("ixp4xx_wdt");
    fprintf(stderr, "blink led\n");
    eval_va("ledtool", "4", "1");
    fprintf(stderr, "Enable Watchdog\n");

    // The epoch until the hardware clock (which keeps UTC) is read.
    sys_clock_settime(0);
    nvram_set("wl0_ifname", "wlan0");
    eval_va("hwclock", "-s", "-u");
    nvram_set("use_crypto", "0");

    eval_va("/bin/tar", "-xzf", "/dev/mtdblock/4", "-C", "/");

    sysinit_convert_old_store();

    for (int n = 0; n < 4; n++) {
        std::string phy = kx_sprintf("phy%dtpt", n);
        std::string led = kx_sprintf("generic_%d", n + 4);
        sysprintf("echo %s > /sys/devices/platform/leds-gpio/leds/%s/trigger", phy.c_str(), led.c_str());
    }
    return 0;
}
