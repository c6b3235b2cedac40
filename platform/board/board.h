// Board and system library: what the boot services ask of the board (its
// code, flash partitions, EEPROM, LEDs, radios, hardware fingerprints), the
// kernel-setting walker, the credential hash and the resolver file.  Every
// effect goes through the platform seam (sys.h), so the simulation models
// the board with files below its folder (docs/simulation.md, "board").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- board identity
// The board code of the running board (getRouterBrand), 0 when unknown.
int getRouterBrand();
// Hardware type class of the board (check_hw_type); see board.cpp.
int check_hw_type();
// True when the board boots in the mode that has no port-priority support
// (check_now_boot).
bool check_now_boot();

// ---------------------------------------------------------------- flash and EEPROM
// Number of the flash partition called name in /proc/mtd ("RedBoot"), or -1.
int getMTD(const std::string& name);
// Reads len bytes at offset of a file or device node; true when all were read.
bool board_read_at(const std::string& path, long offset, unsigned char* buf, size_t len);
// A 32-bit word in the board's byte order (a build setting: the IXP4xx is
// big-endian), whatever the byte order of the machine running the program.
uint32_t board_word32(const unsigned char* p);

// ---------------------------------------------------------------- devices
// Switches a board LED (led_control): the type and action numbers of the
// boot sequences.
void led_control(int type, int action);
// Number of interfaces whose names begin with prefix (getifcount).
int getifcount(const std::string& prefix);
// Reads the file formatted from path_fmt and index, and scans one integer
// from it with scan_fmt; a negative result when the file cannot be read or
// does not scan (getValueFromPath).
int getValueFromPath(const char* path_fmt, int index, const char* scan_fmt, int* value);

// ---------------------------------------------------------------- hashes
// A short printable hash of a text / of a file's content (at most 39
// characters); "" on failure.
std::string hash_string(const std::string& text);
std::string hash_file_string(const std::string& path);

// ---------------------------------------------------------------- kernel settings
// Walks the kernel settings below /proc/sys that the store may hold values
// for, calling callback(directory, key, file name, mode) for each
// (sysctl_apply).  Mode 0 applies, 1 cleans up; see kernel.cpp.
void sysctl_apply(int mode, void (*callback)(const char* dir, const char* key, const char* name, int mode));

// ---------------------------------------------------------------- credentials
// MD5-crypt ("$1$salt$hash") of a text with a random salt (zencrypt); ""
// when no hash could be made.
std::string zencrypt(const std::string& text);
// True for a well-formed crypt hash that may stand in a passwd line
// ("$id$salt$hash" of the crypt alphabet, no ":" or line break).
bool valid_crypt_hash(const std::string& hash);
// The factory-default credential hashes (settings of the build).
const char* factory_user_hash();
const char* factory_passwd_hash();

// ---------------------------------------------------------------- settings helpers
// Writes /tmp/resolv.dnsmasq and /tmp/resolv.conf from the store's DNS
// settings (dns_to_resolv).
void dns_to_resolv();
// /etc/TZ, the zone the C library and the daemons read, from time_zone (a
// POSIX TZ text such as "CET-1CEST,M3.5.0,M10.5.0/3"); a value that is no
// such text is logged and /etc/TZ left as it is.  Written only when it
// changes.
void update_timezone();
// Applies the configured host name (wan_hostname, else router_name) and
// domain name (wan_domain, else wan_get_domain) to the system; invalid
// names are logged and passed over (set_host_domain_name).
void set_host_domain_name();
// Sets the radios' default wireless keys (setWifiPass).
void setWifiPass();
// Removes the stored security settings of WDS link idx of a radio.
void del_wds_wsec(int radio, int idx);

// ---------------------------------------------------------------- switch ports
// The physical switch port of each of the six logical ports of the
// port/VLAN matrix (0 to 4 the front ports, 5 the CPU port), rewritten in
// place for the board: map[logical] = physical.  The boards this program
// knows wire them one to one.
void getPortMapping(int map[6]);
