// Board identity, flash and EEPROM access, LEDs and interface counts.
//
// Board codes returned by getRouterBrand (0 when the board is not known):
//
//   11023  Gateworks Avila / Cambria family (GW23xx): Kendin KS8995M switch
//          on an SPI bus
//   11024  ADI Engineering Pronghorn family (MAC addresses kept by RedBoot)
//   11025  Compex WP188 (MAC addresses in the RedBoot partition)
//   11026  any other Intel IXP4xx board
//
// The model is named by the store key KX_BOARD ("Gateworks Avila GW2348-4");
// when that is empty, the machine line of /proc/cpuinfo ("Hardware : ...")
// decides.
#include "board.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "nvram.h"
#include "shutils.h"
#include "sys.h"

#ifndef BOARD_BIG_ENDIAN
#define BOARD_BIG_ENDIAN 1
#endif

namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The board code that a model text (KX_BOARD, or the cpuinfo machine line)
// names; 0 when it names none.
int brand_of(const std::string& model) {
    if (model.empty()) return 0;
    if (contains(model, "Gateworks") || contains(model, "Avila") || contains(model, "Cambria")) return 11023;
    if (contains(model, "Pronghorn")) return 11024;
    if (contains(model, "Compex") || contains(model, "WP188")) return 11025;
    if (contains(model, "IXP4") || contains(model, "ixp4") || contains(model, "Intel IXDP") ||
        contains(model, "ADI Engineering"))
        return 11026;
    return 0;
}

// The value of the "Hardware" line of /proc/cpuinfo ("" when there is none).
std::string cpuinfo_machine() {
    std::string text;
    if (!sys_read_file("/proc/cpuinfo", &text)) return "";
    for (const auto& line : split_words(text, "\n")) {
        if (!startswith(line, "Hardware")) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t b = line.find_first_not_of(" \t", colon + 1);
        return b == std::string::npos ? "" : line.substr(b);
    }
    return "";
}

}  // namespace

int getRouterBrand() {
    int code = brand_of(nvram_safe_get("KX_BOARD"));
    if (code) return code;
    return brand_of(cpuinfo_machine());
}

// The hardware type classes tell the radio and switch chip families of
// Broadcom boards apart; an IXP4xx board belongs to none of them (class 0).
int check_hw_type() { return 0; }

// The boot mode without port-priority support is a Broadcom boot loader's;
// RedBoot on the IXP4xx never boots that way.
bool check_now_boot() { return false; }

// /proc/mtd: a header line, then "mtd<N>: <size> <erasesize> "<name>"".
int getMTD(const std::string& name) {
    std::string text;
    if (name.empty() || !sys_read_file("/proc/mtd", &text)) return -1;
    const std::string quoted = "\"" + name + "\"";
    for (const auto& line : split_words(text, "\n")) {
        if (!startswith(line, "mtd")) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 3) continue;
        size_t q = line.find('"', colon);
        if (q == std::string::npos) continue;
        std::string label = line.substr(q);
        while (!label.empty() && (label.back() == ' ' || label.back() == '\r')) label.pop_back();
        if (label != quoted) continue;
        std::string digits = line.substr(3, colon - 3);
        if (!valid_decimal(digits, 0, 9999)) continue;
        return atoi(digits.c_str());
    }
    return -1;
}

bool board_read_at(const std::string& path, long offset, unsigned char* buf, size_t len) {
    if (offset < 0 || (len > 0 && buf == nullptr)) return false;
    UniqueFd fd(sys_open(path, O_RDONLY));
    if (!fd) return false;
    size_t done = 0;
    while (done < len) {
        long n = sys_pread(
            fd.get(), buf + done, len - done, static_cast<long long>(offset) + static_cast<long long>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint32_t board_word32(const unsigned char* p) {
#if BOARD_BIG_ENDIAN
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
#else
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
#endif
}

// ---------------------------------------------------------------- LEDs
//
// led_control(type, action) switches /sys/class/leds/<name>/brightness of
// the LED named for the type below; a LED the board lacks is passed over.
// Actions: 0 on (max_brightness, 1 when that is unreadable), 1 off ("0"),
// 2 flashing (the "timer" trigger); any other action does nothing.
//
//   0 power       1 diag        2 dmz         3 connected   4 disconnected
//   5 bridge      6 vpn         7 ses         8 ses2        9 wlan0
//  10 wlan1      11 wlan2      12 usb        13 usb1       14 sec0
//  15 sec1       16 radio0     17 radio1     18 radio2
void led_control(int type, int action) {
    static const char* const names[] = {"power", "diag", "dmz", "connected", "disconnected", "bridge", "vpn",
        "ses", "ses2", "wlan0", "wlan1", "wlan2", "usb", "usb1", "sec0", "sec1", "radio0", "radio1",
        "radio2"};
    if (type < 0 || type >= static_cast<int>(sizeof(names) / sizeof(names[0]))) return;
    const std::string dir = std::string("/sys/class/leds/") + names[type];
    if (!f_exists(dir + "/brightness")) return;
    switch (action) {
    case 0: {
        std::string max;
        int level = 1;
        if (sys_read_file(dir + "/max_brightness", &max)) {
            chomp(&max);
            if (valid_decimal(max, 1, 65535)) level = atoi(max.c_str());
        }
        if (f_exists(dir + "/trigger")) sys_write_file(dir + "/trigger", "none");
        sys_write_file(dir + "/brightness", std::to_string(level));
        break;
    }
    case 1:
        if (f_exists(dir + "/trigger")) sys_write_file(dir + "/trigger", "none");
        sys_write_file(dir + "/brightness", "0");
        break;
    case 2:
        if (f_exists(dir + "/trigger")) sys_write_file(dir + "/trigger", "timer");
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- devices

int getifcount(const std::string& prefix) {
    int count = 0;
    for (const auto& name : sys_if_list())
        if (startswith(name, prefix)) count++;
    return count;
}

// The path format holds one "%d" for the index (any other conversion makes
// the call fail); the scan format is one integer conversion: "%d", "%i",
// "%u" or "%x".  Returns 1 when a value was read, -1 otherwise.
int getValueFromPath(const char* path_fmt, int index, const char* scan_fmt, int* value) {
    if (!path_fmt || !scan_fmt || !value) return -1;
    std::string fmt = path_fmt;
    size_t at = fmt.find('%');
    if (at == std::string::npos || fmt.compare(at, 2, "%d") != 0 ||
        fmt.find('%', at + 2) != std::string::npos)
        return -1;
    std::string path = fmt.substr(0, at) + std::to_string(index) + fmt.substr(at + 2);

    int base;
    const std::string scan = scan_fmt;
    if (scan == "%d" || scan == "%u") base = 10;
    else if (scan == "%i") base = 0;
    else if (scan == "%x") base = 16;
    else return -1;

    std::string text;
    if (!sys_read_file(path, &text)) return -1;
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n') p++;
    if (*p == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    long v = strtol(p, &end, base);
    if (end == p || errno != 0 || v < INT32_MIN || v > INT32_MAX) return -1;
    *value = static_cast<int>(v);
    return 1;
}
