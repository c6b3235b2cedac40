// Service and peer-to-peer filters: the rules of the chain advgrp_<N>, to
// which access rule N sends its clients when it filters their services.
//
// A rule names the services it blocks in filter_port_grp<N>; each name is
// looked up in the catalogue (the built-in protocol names below, then the
// user lists filter_services and filter_services_1) and every matching entry
// gives its drop rules: by port, by layer-7 pattern, by nDPI protocol or by
// ipp2p option.  Web hosts and URL words give reject rules.
#include "firewall/fw_build.h"
#include "firewall/firewall.h"
#include "services.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// Built-in catalogue: protocol names of the layer-7 patterns, the ipp2p
// protocols and the nDPI protocols this firmware ships, each once.
// clang-format off
const char* const l7_names[] = {
    "100bao", "aim", "aimwebcontent", "audiogalaxy", "battlefield1942", "battlefield2",
    "battlefield2142", "biff", "chikka", "cimd", "clubbox", "code_red", "counterstrike-source",
    "cvs", "dayofdefeat-source", "dazhihui", "doom3", "exe", "finger", "flash", "freegate_dns",
    "freegate_http", "freenet", "gif", "gkrellm", "gnucleuslan", "goboogy", "gogobox", "gopher",
    "gtalk", "gtalk1", "gtalk2", "gtalk_file", "gtalk_file_1", "gtalk_vista",
    "halflife2-deathmatch", "hamachi1", "hddtemp", "hotline", "hotspot-shield", "html",
    "http-dap", "http-freshdownload", "http-itunes", "http-rtsp", "httpaudio", "httpcachehit",
    "httpcachemiss", "httpvideo", "icq_file", "icq_file_1", "icq_file_2", "icq_login", "ident",
    "imesh", "jpeg", "kugoo", "live365", "liveforspeed", "lpd", "mohaa", "mp3",
    "msn-filetransfer", "msnmessenger", "napster", "nbns", "ncp", "nimda", "nntp", "pdf",
    "perl", "png", "poco", "postscript", "pre_icq_login", "pre_msn_login", "pre_urlblock",
    "pre_yahoo_login", "pressplay", "qianlong", "qq_login", "qq_login_1", "qq_tcp_file",
    "qq_udp_file", "qqdownload_1", "qqdownload_2", "qqdownload_3", "qqfile", "qqgame",
    "qqlive2", "quake-halflife", "quake1", "radmin", "rar", "replaytv-ivs", "rlogin", "rpm",
    "rtf", "runesofmagic", "skypeout", "skypetoskype", "snmp-mon", "snmp-trap", "soribada",
    "subspace", "subversion", "tar", "teamfortress2", "teamviewer1", "tesla", "thecircle",
    "thunder5_see", "thunder5_tcp", "tonghuashun", "tsp", "unset", "uucp", "validcertssl",
    "ventrilo", "webmail_163", "webmail_gmail", "webmail_hinet", "webmail_hotmail",
    "webmail_pchome", "webmail_qq", "webmail_seednet", "webmail_sina", "webmail_sohu",
    "webmail_tom", "webmail_url", "webmail_yahoo", "webmail_yam", "whois", "winmx", "x11",
    "xboxlive", "xunlei", "yahoo_camera", "yahoo_file", "yahoo_login", "yahoo_voice", "zip",
    "zmaap",
};
const char* const p2p_names[] = {
    "ares", "bearshare", "kazaa", "mute", "waste", "xdcc",
};
const char* const dpi_names[] = {
    "1kxun", "accuweather", "activision", "afp", "aimini", "ajp", "alibaba", "alicloud",
    "amazon", "amazonalexa", "amazonaws", "amazonvideo", "amongus", "amqp", "anydesk", "apple",
    "appleicloud", "appleitunes", "applejuice", "applepush", "applesiri", "applestore",
    "appletvplus", "armagetron", "avast", "avastsecuredns", "ayiya", "azure", "badoo", "bgp",
    "bittorrent", "bjnp", "bloomberg", "cachefly", "capwap", "cassandra", "checkmk",
    "ciscoskinny", "ciscovpn", "citrix", "cloudflare", "cloudflarewarp", "cnn", "coap",
    "collectd", "corba", "cpha", "crashlytics", "crossfire", "crynet", "csgo", "cybersec",
    "dailymotion", "datasaver", "dazn", "deezer", "dhcp", "dhcpv6", "diameter",
    "direct_download_link", "directconnect", "directv", "discord", "disneyplus", "dnp3", "dns",
    "dnscrypt", "dofus", "doh_dot", "drda", "dropbox", "dtls", "eaq", "ebay", "edgecast",
    "edonkey", "egp", "elasticsearch", "ethernetip", "facebook", "facebookvoip", "fastcgi",
    "fasttrack", "fiesta", "filetopia", "fix", "florensia", "forticlient", "ftp", "ftp_control",
    "ftp_data", "ftps", "fuze", "genshinimpact", "git", "github", "gitlab", "gmail", "gnutella",
    "google", "googleclassroom", "googlecloud", "googledocs", "googledrive", "googlehangoutduo",
    "googlemaps", "googleplus", "googleservices", "goto", "gre", "gtp", "gtp_c", "gtp_prime",
    "gtp_u", "guildwars", "h323", "halflife2", "hbo", "hotspotshield", "hp_virtgrp", "hsrp",
    "http", "http_connect", "http_proxy", "hulu", "i3d", "iax", "icecast", "icloudprivaterelay",
    "icmp", "icmpv6", "iec60870", "iflix", "igmp", "iheartradio", "imap", "imaps", "imo",
    "instagram", "ip_in_ip", "ip_pim", "ipp", "ipsec", "irc", "jabber", "kakaotalk",
    "kakaotalk_voice", "kerberos", "kismet", "kontiki", "lastfm", "ldap", "likee", "line",
    "line_call", "linkedin", "lisp", "livestream", "llmnr", "lotusnotes", "maplestory", "mdns",
    "megaco", "memcached", "messenger", "mgcp", "microsoft", "microsoft365", "mining", "modbus",
    "mongodb", "mpeg_ts", "mpegdash", "mqtt", "ms_onedrive", "mssql-tds", "munin", "mysql",
    "natpmp", "nats", "nestlogsink", "netbios", "netflix", "netflow", "nfs", "nintendo", "noe",
    "ntop", "ntp", "ocs", "ocsp", "ogg", "ookla", "opendns", "openft", "openvpn", "oracle",
    "ospf", "outlook", "pandora", "pastebin", "pcanywhere", "pgm", "pinterest", "playstation",
    "playstore", "pluralsight", "pop3", "pops", "postgresql", "pplive", "ppstream", "pptp",
    "psiphon", "qq", "qqlive", "quic", "quicktime", "radius", "raknet", "rdp", "reddit",
    "redis", "riotgames", "rpc", "rsh", "rsync", "rtcp", "rtmp", "rtp", "rtsp", "rx", "s7comm",
    "salesforce", "sap", "sctp", "sd-rtn", "sflow", "shoutcast", "showtime", "signal",
    "signalvoip", "sina(weibo)", "sip", "siriusxmradio", "skype_teams", "skype_teamscall",
    "slack", "smb", "smbv1", "smbv23", "smpp", "smtp", "smtps", "snapchat", "snapchatcall",
    "snmp", "soap", "socks", "softether", "someip", "sopcast", "soulseek", "soundcloud",
    "spotify", "ssdp", "ssh", "ssl", "starcraft", "stealthnet", "steam", "stun", "syncthing",
    "syslog", "targusdataspeed", "teams", "teamspeak", "teamviewer", "telegram", "telnet",
    "tencent", "tencentvideo", "teredo", "tftp", "threema", "thunder", "tidal", "tiktok",
    "tinc", "tivoconnect", "tls", "tocaboca", "tor", "truphone", "tuenti", "tumblr", "tunein",
    "tunnelbear", "tvuplayer", "twitch", "twitter", "ubntac2", "ubuntuone", "ultrasurf",
    "usenet", "vevo", "vhua", "viber", "vimeo", "vmware", "vnc", "vrrp", "vudu", "vxlan",
    "warcraft3", "waze", "webex", "websocket", "wechat", "whatsapp", "whatsappcall",
    "whatsappfiles", "whois-das", "wikipedia", "windowsupdate", "wireguard", "worldofkungfu",
    "worldofwarcraft", "wsd", "xbox", "xdmcp", "xiaomi", "yahoo", "youtube", "youtubeupload",
    "z3950", "zabbix", "zattoo", "zeromq", "zoom",
};

// Telemetry networks.  These hold outside services' addresses: the values
// are plausible real ones gathered from public block lists (Microsoft's
// registered networks, AS8075, that carry the Windows telemetry, settings
// and error-reporting endpoints; the Amazon-hosted addresses of the
// Ubiquiti trace and crash-report services) and must be refreshed from the
// maintainer's list before a release relies on them.
struct Net4 {
    unsigned char a, b, c, d;
    int len;
};
const Net4 windows_telemetry[] = {
    {4, 144, 0, 0, 12}, {4, 160, 0, 0, 12}, {4, 192, 0, 0, 12}, {4, 208, 0, 0, 12},
    {13, 64, 0, 0, 11}, {13, 96, 0, 0, 13}, {13, 104, 0, 0, 14}, {20, 33, 0, 0, 16},
    {20, 34, 0, 0, 15}, {20, 36, 0, 0, 14}, {20, 40, 0, 0, 13}, {20, 48, 0, 0, 12},
    {20, 64, 0, 0, 10}, {20, 128, 0, 0, 16}, {20, 135, 0, 0, 16}, {20, 136, 0, 0, 16},
    {20, 140, 0, 0, 15}, {20, 143, 0, 0, 16}, {20, 144, 0, 0, 14}, {20, 150, 0, 0, 15},
    {20, 152, 0, 0, 15}, {20, 157, 0, 0, 16}, {20, 158, 0, 0, 15}, {20, 160, 0, 0, 12},
    {20, 176, 0, 0, 14}, {20, 180, 0, 0, 14}, {20, 184, 0, 0, 13}, {20, 192, 0, 0, 10},
    {23, 96, 0, 0, 13}, {40, 64, 0, 0, 10}, {40, 128, 0, 0, 12}, {51, 10, 0, 0, 15},
    {51, 103, 0, 0, 16}, {51, 104, 0, 0, 15}, {51, 107, 0, 0, 16}, {51, 116, 0, 0, 16},
    {51, 120, 0, 0, 16}, {51, 124, 0, 0, 16}, {51, 132, 0, 0, 16}, {51, 136, 0, 0, 15},
    {51, 138, 0, 0, 16}, {51, 140, 0, 0, 14}, {51, 144, 0, 0, 15}, {52, 96, 0, 0, 12},
    {52, 112, 0, 0, 14}, {52, 120, 0, 0, 14}, {52, 125, 0, 0, 16}, {52, 136, 0, 0, 13},
    {52, 145, 0, 0, 16}, {52, 146, 0, 0, 15}, {52, 148, 0, 0, 14}, {52, 152, 0, 0, 13},
    {52, 160, 0, 0, 11}, {52, 224, 0, 0, 11}, {57, 150, 0, 0, 15}, {64, 4, 0, 0, 18},
    {65, 52, 0, 0, 14}, {66, 119, 144, 0, 20}, {68, 154, 0, 0, 15}, {68, 210, 0, 0, 15},
    {70, 37, 0, 0, 17}, {70, 37, 128, 0, 18}, {72, 144, 0, 0, 14}, {74, 160, 0, 0, 14},
    {74, 224, 0, 0, 14}, {91, 190, 216, 0, 21}, {94, 245, 64, 0, 18}, {103, 9, 8, 0, 22},
    {103, 25, 156, 0, 24}, {103, 36, 96, 0, 22}, {103, 255, 140, 0, 22}, {104, 40, 0, 0, 13},
    {104, 146, 0, 0, 15}, {104, 208, 0, 0, 13}, {111, 221, 16, 0, 20}, {111, 221, 64, 0, 18},
    {129, 75, 0, 0, 16}, {131, 107, 0, 0, 16}, {131, 253, 1, 0, 24}, {131, 253, 3, 0, 24},
    {131, 253, 5, 0, 24}, {131, 253, 6, 0, 24}, {131, 253, 8, 0, 24}, {131, 253, 12, 0, 22},
    {131, 253, 16, 0, 23}, {131, 253, 18, 0, 24}, {131, 253, 21, 0, 24}, {131, 253, 22, 0, 23},
    {131, 253, 24, 0, 21}, {131, 253, 32, 0, 20}, {131, 253, 61, 0, 24}, {131, 253, 62, 0, 23},
    {131, 253, 64, 0, 18}, {131, 253, 128, 0, 17}, {132, 245, 0, 0, 16}, {134, 170, 0, 0, 16},
    {135, 130, 0, 0, 16}, {137, 116, 0, 0, 15}, {137, 135, 0, 0, 16}, {138, 91, 0, 0, 16},
    {138, 196, 0, 0, 16}, {139, 217, 0, 0, 16}, {139, 219, 0, 0, 16}, {141, 251, 0, 0, 16},
    {146, 147, 0, 0, 16}, {147, 243, 0, 0, 16}, {150, 171, 0, 0, 16}, {150, 242, 48, 0, 22},
    {157, 54, 0, 0, 15}, {157, 56, 0, 0, 14}, {157, 60, 0, 0, 16}, {167, 105, 0, 0, 16},
    {167, 220, 0, 0, 16}, {168, 61, 0, 0, 16}, {168, 62, 0, 0, 15}, {191, 232, 0, 0, 13},
    {192, 32, 0, 0, 16}, {192, 48, 225, 0, 24}, {192, 84, 159, 0, 24}, {192, 84, 160, 0, 23},
    {192, 100, 102, 0, 24}, {192, 100, 103, 0, 24}, {192, 197, 157, 0, 24},
    {193, 149, 64, 0, 19}, {193, 221, 113, 0, 24}, {194, 69, 96, 0, 19}, {194, 110, 197, 0, 24},
    {198, 105, 232, 0, 22}, {198, 200, 130, 0, 24}, {198, 206, 164, 0, 24},
    {199, 60, 28, 0, 24}, {199, 74, 210, 0, 24}, {199, 103, 90, 0, 23}, {199, 103, 122, 0, 24},
    {199, 242, 32, 0, 20}, {199, 242, 48, 0, 21}, {202, 89, 224, 0, 20}, {204, 13, 120, 0, 21},
    {204, 14, 180, 0, 22}, {204, 79, 135, 0, 24}, {204, 79, 179, 0, 24}, {204, 79, 181, 0, 24},
    {204, 79, 188, 0, 24}, {204, 79, 195, 0, 24}, {204, 79, 196, 0, 23}, {204, 79, 252, 0, 24},
    {204, 152, 18, 0, 23}, {204, 152, 140, 0, 23}, {204, 231, 192, 0, 24},
    {204, 231, 194, 0, 23}, {204, 231, 197, 0, 24}, {204, 231, 198, 0, 23},
    {204, 231, 200, 0, 21}, {204, 231, 208, 0, 20}, {204, 231, 236, 0, 24},
    {205, 174, 224, 0, 20}, {206, 138, 168, 0, 21}, {206, 191, 224, 0, 19}, {207, 46, 0, 0, 16},
    {207, 68, 128, 0, 18}, {208, 68, 136, 0, 21}, {208, 76, 44, 0, 22}, {208, 84, 0, 0, 21},
    {209, 240, 192, 0, 19}, {213, 199, 128, 0, 18}, {216, 32, 180, 0, 22},
    {216, 220, 208, 0, 20},
};
const unsigned char ubnt_telemetry[][4] = {
    {34, 199, 31, 58}, {34, 210, 163, 117}, {35, 163, 210, 77}, {35, 166, 159, 56},
    {44, 226, 59, 205}, {52, 10, 212, 193}, {52, 25, 120, 114}, {52, 27, 206, 98},
    {52, 33, 214, 204}, {52, 35, 142, 245}, {52, 40, 45, 70}, {54, 68, 66, 197},
    {54, 149, 244, 183}, {54, 186, 156, 81}, {54, 213, 76, 197},
};
// clang-format on

const std::string kSep = "<&nbsp;>";
// Longest catalogue entry and service name the filters take.
const size_t kEntryMax = 1023;
// The kernel's string match takes patterns of up to 128 bytes; a longer host
// or URL piece would make the whole rule text fail to load.
const size_t kPieceMax = 128;
// iptables-restore reads a line into a buffer of 10 KiB; the whole host or
// URL list of a webstr rule is kept well below that.
const size_t kListMax = 4096;

using Service = FwService;

// The pieces of a "<&nbsp;>"-separated value.  *terminated tells, for each
// piece, whether the separator followed it.
std::vector<std::string> split_sep(const std::string& value, std::vector<bool>* terminated) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < value.size()) {
        size_t end = value.find(kSep, pos);
        if (end == std::string::npos) {
            pieces.push_back(value.substr(pos));
            if (terminated) terminated->push_back(false);
            break;
        }
        pieces.push_back(value.substr(pos, end - pos));
        if (terminated) terminated->push_back(true);
        pos = end + kSep.size();
    }
    return pieces;
}

// One tagged field "TAG" + three-digit length + ":" + that many bytes,
// searched from `from`; *next is set past the field.
bool tagged_field(const std::string& entry, size_t from, const char* tag, std::string* value, size_t* next) {
    size_t at = entry.find(tag, from);
    if (at == std::string::npos) return false;
    size_t p = at + std::char_traits<char>::length(tag);
    if (p + 4 > entry.size()) return false;
    for (size_t i = 0; i < 3; i++)
        if (!isdigit(static_cast<unsigned char>(entry[p + i]))) return false;
    if (entry[p + 3] != ':') return false;
    size_t len = static_cast<size_t>(std::stoi(entry.substr(p, 3)));
    p += 4;
    if (p + len > entry.size()) return false;
    *value = entry.substr(p, len);
    *next = p + len;
    return true;
}

bool parse_service(const std::string& entry, Service* s) {
    size_t next = 0;
    return tagged_field(entry, 0, "$NAME:", &s->name, &next) &&
           tagged_field(entry, next, "$PROT:", &s->kind, &next) &&
           tagged_field(entry, next, "$PORT:", &s->port, &next);
}

// The user's entries of the catalogue (filter_services, then
// filter_services_1), read once per build, on the first rule that filters
// services.
const std::vector<Service>& user_services(FirewallBuild& b) {
    if (b.catalogue_read) return b.catalogue;
    b.catalogue_read = true;
    std::string text = nvram_safe_get("filter_services") + nvram_safe_get("filter_services_1");
    for (const auto& entry : split_sep(text, nullptr)) {
        Service s;
        if (entry.size() > kEntryMax || !parse_service(entry, &s)) continue;
        b.catalogue.push_back(std::move(s));
    }
    return b.catalogue;
}

void write_service(FirewallBuild& b, int n, const Service& s);

// Writes the rules of every catalogue entry called name, in catalogue
// order: the built-in layer-7, ipp2p and nDPI names (port "0:0"), then the
// user's entries.
void write_named_services(FirewallBuild& b, int n, const std::string& name) {
    struct Table {
        const char* const* names;
        size_t count;
        const char* kind;
    };
    const Table builtin[] = {{l7_names, std::size(l7_names), "l7"}, {p2p_names, std::size(p2p_names), "p2p"},
        {dpi_names, std::size(dpi_names), "dpi"}};
    for (const Table& t : builtin)
        for (size_t i = 0; i < t.count; i++)
            if (name == t.names[i]) write_service(b, n, Service{t.names[i], t.kind, "0:0"});
    for (const auto& s : user_services(b))
        if (s.name == name) write_service(b, n, s);
}

// A flag the DNS server reads; the store is written only when it changes
// (a write commits the store, a read does not).
void set_flag(const char* key, const char* value) {
    if (!nvram_match(key, value)) nvram_set(key, value);
}

// A protocol name as the layer7 and ndpi matches take it: one word of
// letters, digits and "_-.()", not beginning like an option.
bool valid_proto_name(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    if (!isalnum(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!isalnum(c) && c != '_' && c != '-' && c != '.' && c != '(' && c != ')') return false;
    return true;
}

// The port text of a catalogue entry: a port, or "first:last".
bool valid_service_port(const std::string& port) {
    if (valid_port(port)) return true;
    size_t colon = port.find(':');
    return colon != std::string::npos && valid_port_range(port);
}

// A host or URL piece inside double quotes: no quote, backslash or control
// byte, which would end the quoted word or add a line.
bool valid_quoted(const std::string& text) {
    for (unsigned char c : text)
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

const char* p2p_option(const std::string& name) {
    static const struct {
        const char* name;
        const char* option;
    } map[] = {
        {"bittorrent", "bit"},
        {"edonkey", "edk"},
        {"gnutella", "gnu"},
        {"ares", "ares"},
        {"applejuice", "apple"},
        {"bearshare", "gnu"},
        {"directconnect", "dc"},
        {"kazaa", "kazaa"},
        {"mute", "mute"},
        {"soulseek", "soul"},
        {"waste", "waste"},
        {"winmx", "winmx"},
        {"xdcc", "xdcc"},
    };
    std::string lower;
    for (unsigned char c : name) lower += static_cast<char>(tolower(c));
    for (const auto& m : map)
        if (lower == m.name) return m.option;
    return nullptr;
}

void write_service(FirewallBuild& b, int n, const Service& s) {
    const char* drop = b.drop.c_str();
    const std::string& k = s.kind;
    if (k == "tcp" || k == "udp" || k == "both") {
        if (!valid_service_port(s.port)) {
            fw_refuse(b, "filter_services", s.name, "bad port");
        } else {
            if (k == "tcp" || k == "both")
                ipt_chain(b, "advgrp_%d -p tcp --dport %s -j %s", n, s.port.c_str(), drop);
            if (k == "udp" || k == "both")
                ipt_chain(b, "advgrp_%d -p udp --dport %s -j %s", n, s.port.c_str(), drop);
        }
    }
    if (k == "icmp") ipt_chain(b, "advgrp_%d -p icmp -j %s", n, drop);
    set_flag("dnsmasq_telemetry", "0");
    if (s.name == "windows-telemetry") {
        set_flag("dnsmasq_ms_telemetry", "1");
        for (const auto& t : windows_telemetry)
            ipt_chain(b, "advgrp_%d -d %d.%d.%d.%d/%d -j %s", n, t.a, t.b, t.c, t.d, t.len, drop);
        return;
    }
    if (s.name == "ubnt-telemetry") {
        set_flag("dnsmasq_ubnt_telemetry", "1");
        for (const auto& t : ubnt_telemetry)
            ipt_chain(b, "advgrp_%d -d %d.%d.%d.%d -j %s", n, t[0], t[1], t[2], t[3], drop);
        return;
    }
    if (k == "l7") {
        std::string lower;
        for (unsigned char c : s.name) lower += static_cast<char>(tolower(c));
        if (!valid_proto_name(lower)) {
            fw_refuse(b, "filter_services", s.name, "bad layer7 protocol name");
            return;
        }
        fw_insmod(b, "ipt_layer7 xt_layer7");
        if (ipt_has_extension(b, "layer7"))
            ipt_chain(b, "advgrp_%d -m layer7 --l7proto %s -j %s", n, lower.c_str(), drop);
    } else if (k == "dpi") {
        if (!valid_proto_name(s.name)) {
            fw_refuse(b, "filter_services", s.name, "bad ndpi protocol name");
            return;
        }
        fw_insmod(b, "xt_ndpi");
        if (ipt_has_extension(b, "ndpi"))
            ipt_chain(b, "advgrp_%d -m ndpi --proto %s -j %s", n, s.name.c_str(), drop);
    } else if (k == "p2p") {
        const char* option = p2p_option(s.name);
        if (!option) return;
        fw_insmod(b, "ipt_ipp2p xt_ipp2p");
        if (ipt_has_extension(b, "ipp2p")) ipt_chain(b, "advgrp_%d -m ipp2p --%s -j %s", n, option, drop);
        if (std::string(option) == "bit") {
            fw_insmod(b, "xt_ndpi");
            if (ipt_has_extension(b, "ndpi"))
                ipt_chain(b, "advgrp_%d -m ndpi --proto bittorrent -j %s", n, drop);
        }
    }
}

// The fixed peer-to-peer block of filter_p2p_grp<N>.
void write_p2p_block(FirewallBuild& b, int n) {
    const char* drop = b.drop.c_str();
    fw_insmod(b, "ipt_layer7 xt_layer7 ipt_ipp2p xt_ipp2p");
    if (ipt_has_extension(b, "ipp2p")) {
        static const char* const options[] = {
            "edk", "dc", "gnu", "kazaa", "bit", "apple", "soul", "winmx", "ares", "mute", "waste", "xdcc"};
        for (const char* o : options) ipt_chain(b, "advgrp_%d -m ipp2p --%s -j %s", n, o, drop);
    }
    fw_insmod(b, "xt_ndpi");
    if (ipt_has_extension(b, "ndpi")) {
        ipt_chain(b, "advgrp_%d -m ndpi --proto bittorrent -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m ndpi --proto edonkey -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -p tcp -m ndpi --proto applejuice -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -p tcp -m ndpi --proto directconnect -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m ndpi --proto fasttrack -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m ndpi --proto gnutella -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -p tcp -m ndpi --proto openft -j %s", n, drop);
    }
    if (ipt_has_extension(b, "layer7")) {
        ipt_chain(b, "advgrp_%d  -p tcp -m layer7 --l7proto ares -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m layer7 --l7proto audiogalaxy -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -p tcp -m layer7 --l7proto bearshare -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m layer7 --l7proto edonkey -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m layer7 --l7proto freenet -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m layer7 --l7proto gnucleuslan -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m layer7 --l7proto goboogy -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m layer7 --l7proto hotline -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -p tcp -m layer7 --l7proto mute -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -p tcp -m layer7 --l7proto napster -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -p tcp -m layer7 --l7proto soribada -j %s", n, drop);
        ipt_chain(b, "advgrp_%d -m layer7 --l7proto tesla -j %s", n, drop);
    }
}

// Web hosts (match "host") or URL words (match "url"): one webstr rule with
// the whole list, then one string rule per piece that the separator ends.
void write_web_filter(FirewallBuild& b, int n, const char* what) {
    std::string key = kx_sprintf("filter_web_%s%d", what, n);
    std::string value = nvram_safe_get(key);
    if (value.empty()) return;
    const char* reject = b.reject.c_str();
    std::vector<bool> terminated;
    std::vector<std::string> pieces = split_sep(value, &terminated);
    // Pieces that cannot stand in a quoted word are left out; the list the
    // webstr rule gets is then made of the pieces that remain.
    std::string list;
    std::vector<std::string> strings;
    bool refused = false;
    for (size_t i = 0; i < pieces.size(); i++) {
        const std::string& piece = pieces[i];
        if (!valid_quoted(piece) || piece.size() > kPieceMax) {
            fw_refuse(b, key.c_str(), piece,
                piece.size() > kPieceMax ? "too long" : "quote, backslash or control byte");
            refused = true;
            continue;
        }
        list += piece;
        if (terminated[i]) list += kSep;
        if (!terminated[i]) continue;
        std::string text = piece.find("https://") != std::string::npos ? piece.substr(8) : piece;
        if (text.empty()) continue;  // the string match refuses an empty pattern
        strings.push_back(text);
    }
    if (!refused) list = value;
    if (list.size() > kListMax) {
        fw_refuse(b, key.c_str(), list, "too long for one rule");
        list.clear();
    }
    if (!list.empty()) {
        fw_insmod(b, "ipt_webstr");
        if (ipt_has_extension(b, "webstr"))
            ipt_chain(b, "advgrp_%d -p tcp -m webstr --%s \"%s\" -j %s", n, what, list.c_str(), reject);
    }
    for (const auto& text : strings)
        ipt_chain(b, "advgrp_%d -p tcp -m string --string \"%s\" --algo bm --from 1 --to 600 -j %s", n,
            text.c_str(), reject);
}

}  // namespace

size_t service_catalogue_builtin_count() {
    return std::size(l7_names) + std::size(p2p_names) + std::size(dpi_names);
}

std::vector<FwCatalogueEntry> service_catalogue() {
    std::vector<FwCatalogueEntry> all;
    all.reserve(service_catalogue_builtin_count());
    for (const char* n : l7_names) all.push_back({n, "l7", "0:0"});
    for (const char* n : p2p_names) all.push_back({n, "p2p", "0:0"});
    for (const char* n : dpi_names) all.push_back({n, "dpi", "0:0"});
    FirewallBuild b;
    for (const auto& s : user_services(b)) all.push_back({s.name, s.kind, s.port});
    return all;
}

void write_service_filters(FirewallBuild& b, int n) {
    set_flag("dnsmasq_ms_telemetry", "0");
    set_flag("dnsmasq_ubnt_telemetry", "0");
    std::string key = kx_sprintf("filter_port_grp%d", n);
    std::string names = nvram_safe_get(key);
    for (const auto& name : split_sep(names, nullptr)) {
        if (name.empty() || name.size() > kEntryMax) continue;
        write_named_services(b, n, name);
    }
    if (nvram_match(kx_sprintf("filter_p2p_grp%d", n), "1")) write_p2p_block(b, n);
    write_web_filter(b, n, "host");
    write_web_filter(b, n, "url");
}
