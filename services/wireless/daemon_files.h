// What the hostapd and wpa_supplicant file writers share (hostapd_base.cpp,
// hostapd.cpp, supplicant.cpp): the channel width, the forms a store value
// may take in one line of those files, and the filter for the user's free
// text.  Every store value is untrusted: a value that cannot be written in
// a form the daemon reads back as that same value is refused, and the
// refusal is logged with the key's name (never a secret's value).
#pragma once

#include <string>
#include <vector>

// The width code of "<if>_channelbw": 5, 10, 20, 40, 80, 160 or 8080
// (80+80); anything unknown is 20.
int channel_width(const std::string& ifname);

// Plain printable ASCII (0x20 .. 0x7e), at least one byte.
bool printable_text(const std::string& text);
// Lower-case hex of the bytes.
std::string hex_of(const std::string& bytes);

// A pre-shared key of the two daemons: 8 to 63 printable characters (a
// pass phrase) or 64 hex digits (the raw key).
enum class PskForm { refused, passphrase, raw };
PskForm psk_form(const std::string& value);

// A WEP key as both daemons read it: 10 or 26 hex digits as they are, 5 or
// 13 bytes as a "quoted" text when printable without '"', else as the hex
// of those bytes; "" when the value is no WEP key.
std::string wep_key_value(const std::string& value);

// The WEP key lines of the keys "<name>_key1" .. "<name>_key4" (0-based
// key numbers in the file) and the index of the default key ("<name>_key",
// 1-based; a default that names no set key falls back to the first set
// key).  False, logged, when a set key is refused or no key is set.
struct WepKeys {
    std::string keys[4];  // the file's form, "" when not set
    int default_key = 0;  // 0-based
};
bool wep_keys(const std::string& name, const char* tag, WepKeys* out);

// A store number within a range, or def (logged when the value was set
// but is not such a number).
long number_setting(const std::string& key, long min, long max, long def, const char* tag);

// The user's free text ("<if>_config", "<if>_supplicantext") filtered
// line by line: a line is kept only when it is "key=value" with a key of
// `keys` and a value without control bytes; inside a "network={" ... "}"
// block (only when block_keys is not null) the keys of block_keys.  A
// refused line is logged with its line number and key (never its value);
// an unterminated block is dropped whole.  Blank lines and comments are
// left out.  The kept lines, each ending with a newline.
std::string filter_free_text(const std::string& key, const std::string& text,
    const std::vector<std::string>& keys, const std::vector<std::string>* block_keys, const char* tag);

// Stops (SIGTERM, no wait) the daemon whose pid a pid file holds, when
// that pid is a process called name: a stale file left by an earlier boot
// may name a pid another program has now.
void stop_pidfile_daemon(const std::string& pidfile, const char* name);

// Loads the crypto modules both daemons need.
void load_crypto_modules();

// The LED of the radio of a BSS or station (17 for wlan0, 18 for wlan1).
void security_led(const std::string& ifname);

// The WPA lines of one BSS; false (logged) when a setting was refused and
// the BSS must stay down.  write_hostapd_security is the form without a
// result, which writes nothing for a refused BSS.
bool hostapd_security(std::string* out, const std::string& bss, bool first);
