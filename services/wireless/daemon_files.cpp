// Helpers of the hostapd and wpa_supplicant file writers: the channel
// width, the one-line forms of store values, the free-text filter.
#include "wireless/daemon_files.h"

#include <algorithm>

#include "board.h"
#include "services.h"

// Turns store values into forms that the hostapd and wpa_supplicant files can carry, or refuses
// them. printable_text tells psk_form and wep_key_value whether a value can stand as text, hex_of
// serves the WEP keys that cannot, and wep_keys runs wep_key_value over the four key slots of a
// BSS. filter_free_text goes by the lists of permitted keys its caller supplies. Nothing here
// keeps state between calls, and the functions that take a tag log their refusals under it.
int channel_width(const std::string& ifname) {
    std::string bw = nvram_nget("%s_channelbw", ifname.c_str());
    if (bw == "40" || bw == "2040") return 40;
    if (bw == "10") return 10;
    if (bw == "5") return 5;
    if (bw == "80") return 80;
    if (bw == "160") return 160;
    if (bw == "80+80") return 8080;
    return 20;
}

bool printable_text(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned bytes keep both table indexes within 0 to 15; a signed char from 0x80 up could give
    // a negative one. 0xc3 becomes "c3": 0xc3 >> 4 is 12 and 0xc3 & 15 is 3.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

PskForm psk_form(const std::string& value) {
    // A pass phrase ends at 63 characters, so 64 can only be a raw key, and 64 that are not all
    // hex are refused.
    if (value.size() == 64 && valid_hex(value)) return PskForm::raw;
    if (value.size() >= 8 && value.size() <= 63 && printable_text(value)) return PskForm::passphrase;
    return PskForm::refused;
}

std::string wep_key_value(const std::string& value) {
    if ((value.size() == 10 || value.size() == 26) && valid_hex(value)) return value;
    // A quote inside the key would end the quoted form early, so the five characters ab"cd go out
    // as 6162226364 instead.
    if (value.size() == 5 || value.size() == 13) {
        if (printable_text(value) && value.find('"') == std::string::npos) return "\"" + value + "\"";
        return hex_of(value);
    }
    return "";
}

bool wep_keys(const std::string& name, const char* tag, WepKeys* out) {
    int first_set = -1;
    for (int i = 0; i < 4; i++) {
        std::string key = kx_sprintf("%s_key%d", name.c_str(), i + 1);
        std::string v = nvram_safe_get(key);
        // Empty slots are skipped without clearing out->keys[i], so the caller passes a fresh
        // WepKeys. One bad key fails the whole set, even when it is not the default.
        if (v.empty()) continue;
        out->keys[i] = wep_key_value(v);
        if (out->keys[i].empty()) {
            kx_loginfo(tag, "%s is no WEP key (10 or 26 hex digits, or 5 or 13 characters): %s left down\n",
                key.c_str(), name.c_str());
            return false;
        }
        if (first_set < 0) first_set = i;
    }
    if (first_set < 0) {
        kx_loginfo(tag, "%s: WEP without a key: left down\n", name.c_str());
        return false;
    }
    long n = 0;
    std::string key = name + "_key";
    // The stored number counts from 1 and the index from 0: a 3 with key3 set gives default_key 2.
    // A 2 while only key4 is set falls back to first_set, index 3.
    if (decimal_value(nvram_safe_get(key), 1, 4, &n) && !out->keys[n - 1].empty()) {
        out->default_key = static_cast<int>(n - 1);
    } else {
        if (!nvram_safe_get(key).empty())
            kx_loginfo(tag, "%s names no set WEP key, key %d is the default\n", key.c_str(), first_set + 1);
        out->default_key = first_set;
    }
    return true;
}

long number_setting(const std::string& key, long min, long max, long def, const char* tag) {
    std::string v = nvram_safe_get(key);
    long n = 0;
    if (v.empty()) return def;
    if (decimal_value(v, min, max, &n)) return n;
    kx_loginfo(tag, "%s %s is not a number from %ld to %ld, %ld taken\n", key.c_str(), log_safe(v).c_str(),
        min, max, def);
    return def;
}

namespace {

bool key_listed(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Looser than printable_text: bytes from 0x80 up pass, so UTF-8 values survive, while a tab inside
// the line refuses it.
bool no_control_bytes(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

std::string filter_free_text(const std::string& key, const std::string& text,
    const std::vector<std::string>& keys, const std::vector<std::string>* block_keys, const char* tag) {
    std::string out, block;
    bool in_block = false;
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        line_no++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Leading blanks and tabs are the daemons' indentation.
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        if (line[0] == '#') continue;
        // in_block becomes true only when block_keys is set, which keeps the dereference of
        // block_keys below valid.
        if (block_keys && !in_block && line == "network={") {
            in_block = true;
            block = "network={\n";
            continue;
        }
        if (in_block && line == "}") {
            in_block = false;
            out += block + "}\n";
            continue;
        }
        size_t eq = line.find('=');
        std::string name = eq == std::string::npos ? line : line.substr(0, eq);
        const std::vector<std::string>& allowed = in_block ? *block_keys : keys;
        if (eq == std::string::npos) {
            kx_loginfo(tag, "%s line %d: not a key=value setting, left out\n", key.c_str(), line_no);
            continue;
        }
        // The name is compared whole, so "key =value" with a blank before the sign is refused.
        if (!key_listed(allowed, name) || !no_control_bytes(line)) {
            kx_loginfo(tag, "%s line %d: %s is not a setting that may be given here, left out\n", key.c_str(),
                line_no, log_safe(name, 32).c_str());
            continue;
        }
        if (in_block) block += "\t" + line + "\n";
        else out += line + "\n";
    }
    if (in_block) kx_loginfo(tag, "%s: a network block without its end, left out\n", key.c_str());
    return out;
}

void stop_pidfile_daemon(const std::string& pidfile, const char* name) {
    pid_t pid = 0;
    if (!pidfile_pid(pidfile, &pid)) return;
    if (pid_is(pid, name)) {
        sys_kill(pid, SIGTERM);
        return;
    }
    kx_loginfo(name, "%s names pid %ld, which is no %s: not signalled\n", pidfile.c_str(),
        static_cast<long>(pid), name);
}

void load_crypto_modules() { insmod("crypto_hash crypto_null aead ctr ccm cmac"); }

void security_led(const std::string& ifname) {
    int radio = wifi_radio_of(ifname);
    if (radio == 0) led_control(17, 0);
    else if (radio == 1) led_control(18, 0);
}
