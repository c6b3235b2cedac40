// The files of the PPP links: the pppd options files, the L2TP daemon's
// configuration, the PAP and CHAP secrets, the hook folders and links.
//
// Every store value that reaches a file is either a checked word (a
// number, an address, an interface name) or a pppd word in double quotes
// (ppp::quote); a value that cannot be either is refused with a log line
// naming the key.  Files are written whole (temporary file and rename);
// those that name the user are readable by their owner only.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "services.h"
#include "wan/ppp_internal.h"

namespace ppp {

namespace {

// Turns nvram settings into the configuration that pppd and xl2tpd read, checking each text from
// outside on the way. The write functions collect a whole file in a string and return false as
// soon as a required value is refused, before that file is touched; the start functions must then
// give up. Optional values are treated more mildly: they are left out or replaced by a default.
// User names and passwords are cut to kCredentialMax wherever they are written for pppd, because
// it finds a password by comparing the name in its options with the one in the secrets files.
const char* const kTag = "ppp";

bool control_free(const std::string& v) {
    // The bytes are taken as unsigned, or those from 0x80 up, as in UTF-8 names, would count as
    // negative where char is signed and be refused. A tab is refused too; an empty value passes.
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// The pppd options a user may add through pptp_extraoptions, with the
// kind of argument each takes.  Options that run programs, load plugins,
// read other files or change where pppd logs are not among them.
enum class Arg { none, number, hexword, addrpair, name };
// One permitted option. The kind also fixes the word count: Arg::none allows nothing after the
// name, the others ask for exactly one word.
struct ExtraOption {
    const char* name;
    Arg arg;
};
// A name that is not listed here is refused by extra_options, so a new option needs a row with the
// right kind.
const ExtraOption kExtraOptions[] = {
    {"mtu", Arg::number},
    {"mru", Arg::number},
    {"lcp-echo-interval", Arg::number},
    {"lcp-echo-failure", Arg::number},
    {"lcp-echo-adaptive", Arg::none},
    {"lcp-max-configure", Arg::number},
    {"ipcp-max-configure", Arg::number},
    {"holdoff", Arg::number},
    {"maxfail", Arg::number},
    {"idle", Arg::number},
    {"connect-delay", Arg::number},
    {"kdebug", Arg::number},
    {"asyncmap", Arg::hexword},
    {"default-asyncmap", Arg::none},
    {"persist", Arg::none},
    {"nopersist", Arg::none},
    {"debug", Arg::none},
    {"defaultroute", Arg::none},
    {"nodefaultroute", Arg::none},
    {"replacedefaultroute", Arg::none},
    {"usepeerdns", Arg::none},
    {"noipdefault", Arg::none},
    {"ipcp-accept-local", Arg::none},
    {"ipcp-accept-remote", Arg::none},
    {"noaccomp", Arg::none},
    {"nopcomp", Arg::none},
    {"novj", Arg::none},
    {"novjccomp", Arg::none},
    {"nobsdcomp", Arg::none},
    {"nodeflate", Arg::none},
    {"noccp", Arg::none},
    {"nomppe", Arg::none},
    {"require-mppe", Arg::none},
    {"require-mppe-40", Arg::none},
    {"require-mppe-128", Arg::none},
    {"nomppe-40", Arg::none},
    {"nomppe-128", Arg::none},
    {"mppe-stateful", Arg::none},
    {"nomppe-stateful", Arg::none},
    {"refuse-pap", Arg::none},
    {"refuse-chap", Arg::none},
    {"refuse-mschap", Arg::none},
    {"refuse-mschap-v2", Arg::none},
    {"refuse-eap", Arg::none},
    {"require-pap", Arg::none},
    {"require-chap", Arg::none},
    {"require-mschap", Arg::none},
    {"require-mschap-v2", Arg::none},
    {"noauth", Arg::none},
    {"noipv6", Arg::none},
    {"+ipv6", Arg::none},
    {"remotename", Arg::name},
};

// The MPPE option words ppp_mppe may hold.
const char* const kMppeWords[] = {"mppe", "nomppe", "require-mppe", "require-mppe-40", "require-mppe-128",
    "nomppe-40", "nomppe-128", "mppe-stateful", "nomppe-stateful"};

bool in(const char* const* list, size_t n, const std::string& w) {
    for (size_t i = 0; i < n; i++)
        if (w == list[i]) return true;
    return false;
}

bool hex_word(const std::string& w) {
    // Eight hex digits are the 32 bits of an asyncmap, one for each control character. "0xa0000"
    // leaves five digits and passes; "0x123456789" leaves nine and fails.
    std::string digits = startswith(w, "0x") ? w.substr(2) : w;
    return digits.size() <= 8 && valid_hex(digits);
}

bool addr_pair(const std::string& w) {
    size_t colon = w.find(':');
    if (colon == std::string::npos || w.find(':', colon + 1) != std::string::npos) return false;
    std::string a = w.substr(0, colon), b = w.substr(colon + 1);
    return (a.empty() || valid_ipv4(a)) && (b.empty() || valid_ipv4(b)) && !(a.empty() && b.empty());
}

// Arg::none gives false, as an option without an argument has no word to check; extra_options
// settles that case by the word count.
bool arg_ok(Arg kind, const std::string& w) {
    switch (kind) {
    case Arg::none:
        return false;
    case Arg::number:
        return valid_decimal(w, 0, 1000000);
    case Arg::hexword:
        return hex_word(w);
    case Arg::addrpair:
        return addr_pair(w);
    case Arg::name:
        return valid_hostname(w);
    }
    return false;
}

bool write_private(const std::string& path, const std::string& text) {
    return write_file_logged(kTag, path, text, 0600) == 0;
}

}  // namespace

bool quote(const char* tag, const char* key, const std::string& value, std::string* out) {
    // Backslash and double quote get a backslash in front, so a"b\c becomes "a\"b\\c"; blanks and
    // # lose their meaning inside the quotes. An empty value becomes "". The output is set on
    // success only, and the log names the key but never the value.
    if (!control_free(value)) {
        kx_loginfo(tag, "%s holds a line break or control byte; refused\n", key);
        return false;
    }
    std::string q = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    *out = q + "\"";
    return true;
}

bool mppe_options_ok(const std::string& text) {
    auto words = split_words(text, " ");
    // The caller copies the text into the file as it is, so it must be one line: a line break
    // could bring in an option of its own.
    if (words.empty() || !control_free(text)) return false;
    for (size_t i = 0; i < words.size(); i++) {
        const std::string& w = words[i];
        // The word after "mppe" is its argument and is checked by its characters, not against the
        // list. In "mppe required,stateless" the first word is found in the list and the second
        // passes here.
        if (i > 0 && words[i - 1] == "mppe") {
            if (w.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789,") != std::string::npos)
                return false;
            continue;
        }
        if (!in(kMppeWords, sizeof kMppeWords / sizeof *kMppeWords, w)) return false;
    }
    // A closing "mppe" lacks its argument, and pppd would take the first word of the next line for
    // it.
    return words.back() != "mppe";
}

std::string extra_options(const char* key, const std::string& text) {
    // Works line by line and drops refused lines without giving up the rest: "mtu 1400", "plugin
    // x.so" and "novj" come out as the first and last of these.
    std::string out;
    for (std::string line : split_words(text, "\r\n")) {
        auto words = split_words(line, " \t");
        if (words.empty()) continue;
        const ExtraOption* opt = nullptr;
        for (const auto& o : kExtraOptions)
            if (words[0] == o.name) opt = &o;
        // "local:remote" addresses are an option of their own.
        bool pair = !opt && words.size() == 1 && addr_pair(words[0]);
        // The word count has to fit exactly: "mtu 1400 novj" on one line is refused, as a second
        // option could otherwise ride along unchecked.
        bool ok = pair || (opt && (opt->arg == Arg::none ? words.size() == 1
                                                         : words.size() == 2 && arg_ok(opt->arg, words[1])));
        if (!ok) {
            kx_loginfo(kTag, "%s: option %s refused\n", key, log_safe(words[0], 32).c_str());
            continue;
        }
        // Rebuilt from the checked words with single blanks, so nothing else of the user's line
        // gets into the file.
        for (size_t i = 0; i < words.size(); i++) out += (i ? " " : "") + words[i];
        out += "\n";
    }
    return out;
}

bool ppp_dir_and_hooks() {
    // The folder comes first, since the links are made inside it; a failure stops the chain.
    return hook_dir("/tmp/ppp") && hook_link("/sbin/rc", "/tmp/ppp/ip-up") &&
           hook_link("/sbin/rc", "/tmp/ppp/ip-down");
}

bool write_secrets(const std::string& user, const std::string& password) {
    std::string u, p;
    if (!quote(kTag, "ppp_username", user.substr(0, kCredentialMax), &u) ||
        !quote(kTag, "ppp_passwd", password.substr(0, kCredentialMax), &p))
        return false;
    // pppd's four fields: client name, server, secret, permitted addresses, with * for whatever
    // server or address. Both files get the same line, because it is the peer that chooses between
    // PAP and CHAP.
    std::string line = u + " * " + p + " *\n";
    return write_private("/tmp/ppp/pap-secrets", line) && write_private("/tmp/ppp/chap-secrets", line);
}

long number_setting(const char* key, long min, long max, long def) {
    std::string v = nvram_safe_get(key);
    long n = def;
    // An unset key takes the default silently, a bad one with a log line. The default itself is
    // not held to the range, which lets write_pptp_options pass 0 with a minimum of 1 to mean "not
    // set".
    if (v.empty()) return def;
    if (!decimal_value(v, min, max, &n)) {
        kx_loginfo(kTag, "%s: %s is no number from %ld to %ld; %ld taken\n", key, log_safe(v).c_str(), min,
            max, def);
        return def;
    }
    return n;
}

// The setting is in minutes, pppd wants seconds: the default 5 gives 300. The largest, 100000,
// gives 6000000, which fits a 32-bit long.
long idle_seconds() { return number_setting("ppp_idletime", 0, 100000, 5) * 60; }

std::string link_ifname() {
    // The name from getSTA takes precedence over the WAN port. The result is not checked here, so
    // a caller has to use valid_ifname where it matters.
    std::string sta = getSTA();
    return sta.empty() ? nvram_safe_get("wan_ifname") : sta;
}

namespace {

// "mtu N" / "mru N" lines from a setting that must be a positive MTU.
void mtu_line(std::string* text, const char* option, const char* key) {
    std::string v = nvram_safe_get(key);
    // Unset and "0" both mean "leave it to pppd" and add no line; other values outside 1 to 65535
    // are logged as well.
    if (v.empty()) return;
    long n = 0;
    if (!decimal_value(v, 1, 65535, &n)) {
        if (v != "0") kx_loginfo(kTag, "%s: %s is no MTU; left out\n", key, log_safe(v).c_str());
        return;
    }
    *text += kx_sprintf("%s %ld\n", option, n);
}

long wan_mtu() {
    // 0 stands for unset or out of range, and callers then write no mtu line.
    long n = 0;
    return decimal_value(nvram_safe_get("wan_mtu"), 1, 65535, &n) ? n : 0;
}

bool user_lines(std::string* text, bool with_password) {
    std::string u, p;
    if (!quote(kTag, "ppp_username", nvram_safe_get("ppp_username").substr(0, kCredentialMax), &u))
        return false;
    *text += "user " + u + "\n";
    // L2TP stops here, since its password is in the files of write_secrets. PPPoE does not write
    // those and needs the password line. On false the text may be half extended and must not be
    // used.
    if (!with_password) return true;
    if (!quote(kTag, "ppp_passwd", nvram_safe_get("ppp_passwd").substr(0, kCredentialMax), &p)) return false;
    *text += "password " + p + "\n";
    return true;
}

// The word of a setting that goes into the file as it is; refused when it
// is not the kind of word it should be.
bool yes_no(const char* key) { return !nvram_matchi(key, 0); }

}  // namespace

bool write_pppoe_options(bool dual, const std::string& nic) {
    // Dual access always gets a permanent link, whatever ppp_demand says.
    bool demand = !dual && nvram_matchi("ppp_demand", 1);
    std::string t;
    if (demand) t += "connect true\n";
    // pppd knows rp_pppoe_service and the "nic-" form only once the plugin is loaded, so this line
    // has to precede them.
    t += "plugin /usr/lib/rp-pppoe.so";
    std::string service = nvram_safe_get("pppoe_service");
    if (!service.empty()) {
        std::string q;
        if (!quote(kTag, "pppoe_service", service, &q)) return false;
        t += " rp_pppoe_service " + q;
    }
    t += "\n";
    if (!valid_ifname(nic)) {
        kx_loginfo(kTag, "PPPoE interface %s is no interface name; refused\n", log_safe(nic).c_str());
        return false;
    }
    // The prefix tells the plugin that an interface name follows: "eth0.0007" from settle_vdsl
    // becomes "nic-eth0.0007".
    t += "nic-" + nic + "\n";
    if (nvram_matchi("ppp_compression", 1)) t += "mppc\n";
    else t += "noccp\nnomppc\n";
    t += "noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\n";
    // A bad value does not stop the start as a bad user name does: the link then comes up without
    // MPPE.
    std::string mppe = nvram_safe_get("ppp_mppe");
    if (mppe.empty()) t += "nomppe\n";
    else if (mppe_options_ok(mppe)) t += mppe + "\n";
    else {
        kx_loginfo(kTag, "ppp_mppe is no list of MPPE options; nomppe taken\n");
        t += "nomppe\n";
    }
    if (nvram_matchi("ppp_mlppp", 1)) t += "mp\n";
    t += "usepeerdns\n";
    if (!user_lines(&t, true)) return false;
    t += nvram_matchi("ppp_asyncmap", 1) ? "asyncmap 0\n" : "default-asyncmap\n";
    // Without mtu_enable, MTU and MRU have a key each; with it, wan_mtu sets both.
    if (!nvram_matchi("mtu_enable", 1)) {
        mtu_line(&t, "mtu", "pppoe_ppp_mtu");
        mtu_line(&t, "mru", "pppoe_ppp_mru");
    } else if (long m = wan_mtu(); m > 0) {
        t += kx_sprintf("mtu %ld\nmru %ld\n", m, m);
    }
    if (nvram_matchi("ppp_debug", 1)) t += "debug\n";
    if (demand) {
        // Five idle minutes give "idle 300" and an echo interval of 600. The peer address here is
        // the one demand_addresses stores as gateway, so change both together.
        long idle = idle_seconds();
        t += kx_sprintf(
            "demand\nidle %ld\n10.112.112.112:10.112.112.113\nlcp-echo-interval %ld\n"
            "lcp-echo-failure 10\nlcp-echo-adaptive\nipcp-accept-remote\nipcp-accept-local\nktune\n",
            idle, idle * 2);
    } else {
        // A silent peer is given up after 20 unanswered echoes 3 seconds apart, about a minute.
        t += "persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n";
    }
    if (nvram_matchi("ipv6_enable", 1)) {
        // Before the comma stands the local interface identifier, after it the remote one. The
        // demand form names a remote identifier in advance, as the interface is up before a peer
        // can supply one.
        if (dual) t += "ipv6 ,\n";
        else t += demand ? "+ipv6\nipv6 ,::123\n" : "+ipv6\n";
    }
    return write_private("/tmp/ppp/options.pppoe", t);
}

bool write_l2tp_files(const std::string& user) {
    std::string server = nvram_safe_get("l2tp_server_name");
    std::string server_ip = nvram_safe_get("l2tp_server_ip");
    if (!valid_hostname(server) && !valid_ipv4(server)) {
        kx_loginfo(
            kTag, "l2tp_server_name %s is no host name or address; refused\n", log_safe(server).c_str());
        return false;
    }
    // start_l2tp has static_transport store this address before it comes here, unless
    // l2tp_use_dhcp is on.
    if (!valid_ipv4(server_ip)) {
        kx_loginfo(kTag, "l2tp_server_ip %s is no address; refused\n", log_safe(server_ip).c_str());
        return false;
    }
    // xl2tpd takes a value as the rest of its line, blanks at its ends and
    // comment marks cut: a name that would not come through whole is
    // refused.
    std::string name = user.substr(0, kCredentialMax);
    if (!control_free(name) || name.find_first_of(";#[]") != std::string::npos ||
        (!name.empty() && (name.front() == ' ' || name.back() == ' '))) {
        kx_loginfo(kTag, "ppp_username cannot stand in the L2TP daemon's file; refused\n");
        return false;
    }
    // l2tp_connect dials this section by its heading, so the name must be l2tp_server_name in both
    // places; the address goes into lns. The pppoptfile path is that of the second file written
    // below. The yes/no entries read "no" only when their key is 0.
    std::string conf = kx_sprintf(
        "[global]\nport = 1701\ndebug avp = no\ndebug network = no\ndebug packet = no\ndebug state = no\n"
        "debug tunnel = no\n[lac %s]\nlns = %s\nrequire chap = %s\nrefuse pap = %s\nredial = yes\n"
        "redial timeout = 15\nrequire authentication = %s\nname = %s\npppoptfile = /tmp/ppp/options.l2tp\n"
        "length bit = yes\n",
        server.c_str(), server_ip.c_str(), yes_no("l2tp_req_chap") ? "yes" : "no",
        yes_no("l2tp_ref_pap") ? "yes" : "no", yes_no("l2tp_req_auth") ? "yes" : "no", name.c_str());

    std::string t;
    if (nvram_matchi("mtu_enable", 1))
        if (long m = wan_mtu(); m > 0) t += kx_sprintf("mtu %ld\nmru %ld\n", m, m);
    t += "defaultroute\nusepeerdns\n";
    if (!user_lines(&t, false)) return false;
    // No "demand" and no address pair as with PPPoE: xl2tpd launches pppd when the tunnel is
    // dialled, and the trigger lies with the listener.
    if (nvram_matchi("ppp_demand", 1))
        t += kx_sprintf("idle %ld\nipcp-accept-remote\nipcp-accept-local\nnoipdefault\nconnect true\nktune\n",
            idle_seconds());
    t += "default-asyncmap\ncrtscts\nnopcomp\nrefuse-eap\nnoaccomp\n";
    // MPPE takes its keys from the MS-CHAP exchange, which is why require-mschap-v2 goes with
    // encryption.
    t += nvram_matchi("l2tp_encrypt", 0) ? "nomppe\nnoccp\n" : "mppe required,stateless\nrequire-mschap-v2\n";
    // Twelve echoes 30 seconds apart let a dead peer go after about six minutes.
    t += "novj\nnobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval "
         "30\nlcp-echo-adaptive\nlock\nnoauth\n";
    if (nvram_matchi("ipv6_enable", 1)) t += "+ipv6\n";
    // If the first file fails the second is not tried; false from either makes start_l2tp give up
    // before xl2tpd is launched.
    return write_file_logged(kTag, "/tmp/xl2tpd/xl2tpd.conf", conf, 0600) == 0 &&
           write_private("/tmp/ppp/options.l2tp", t);
}

}  // namespace ppp
