// What the PPP link starts share (ppp.cpp) with the writers of their
// files (ppp_files.cpp): the pppd quoting, the checks of free-form option
// keys, the hook folders and links, and the secrets.
#pragma once

#include "wan/wan_internal.h"

#include <string>

namespace ppp {

// The longest user name and password taken (longer ones are cut).
constexpr size_t kCredentialMax = 79;

// The value as one pppd word: in double quotes, with "\" and '"' escaped
// as pppd's option reader undoes them.  A value with a line break, NUL or
// another control byte cannot stand in one option line: false, and a log
// line naming the key under tag (never the value, which may be a secret).
bool quote(const char* tag, const char* key, const std::string& value, std::string* out);

// ppp_mppe: one line of MPPE options (see docs/wan_links.md): every word
// one of the MPPE option names, or the argument of "mppe"
// (letters, digits, ",").  Empty is not an option line.
bool mppe_options_ok(const std::string& text);
// pptp_extraoptions: the lines whose option is one of the harmless pppd
// options of the table in ppp_files.cpp, each with its argument checked;
// every other line is left out with a log line naming the key and the
// option word.  The result ends with a line end when it is not empty.
std::string extra_options(const char* key, const std::string& text);

// The hook folders and links of the links (wan_hook_dir, wan_hook_link),
// logged under "ppp".
inline bool hook_dir(const std::string& dir) { return wan_hook_dir("ppp", dir); }
inline bool hook_link(const std::string& target, const std::string& path) {
    return wan_hook_link("ppp", path, target) == 0;
}
// /tmp/ppp (0700) with the hook links ip-up and ip-down.
bool ppp_dir_and_hooks();

// The PAP and CHAP secrets of the user, mode 0600: false (logged with the
// path) when either cannot be written or a value cannot be quoted.
bool write_secrets(const std::string& user, const std::string& password);

// /tmp/ppp/options.pppoe of the PPPoE start (dual false) or of the dual
// access (dual true); nic is the PPPoE interface.  Mode 0600 (it holds the
// password).  False (logged) when a value is refused or the file cannot be
// written.
bool write_pppoe_options(bool dual, const std::string& nic);
// /tmp/ppp/options.l2tp and /tmp/xl2tpd/xl2tpd.conf; false (logged) as
// above.
bool write_l2tp_files(const std::string& user);

// Settings read as numbers, with the log line of a refused value.
// ppp_idletime in seconds (factory 5 minutes).
long idle_seconds();
// A decimal setting in min..max; def (logged) when it is set but no such
// number, def silently when it is unset.
long number_setting(const char* key, long min, long max, long def);
// The interface of the link: the station interface when a radio runs as
// a station, else wan_ifname.
std::string link_ifname();

}  // namespace ppp
