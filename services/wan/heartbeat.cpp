// The heartbeat login of the cable ISP whose network, once DHCP has given
// the WAN its address, wants a login to its authentication server and a
// heartbeat after it: the client bpalogin, its configuration and start.
// The client reports login and logout through hb_connect and
// hb_disconnect (events.cpp).
//
// The ISP's regional domains and the host label of its login server are
// settings (hb_domains, hb_server_label) with factory values, so a change
// of the ISP's names needs no new program.
#include <string>
#include <vector>

#include "services.h"
#include "wan/ppp_internal.h"
#include "wan/wan.h"

namespace {

const char* const kTag = "heartbeat";
const char* const kConf = "/tmp/bpalogin.conf";

// A setting, or its factory value when the store does not hold it.
std::string setting(const char* key) {
    if (nvram_exists(key)) return nvram_safe_get(key);
    std::string value;
    auto* table = load_defaults();
    if (table)
        for (const auto& d : *table)
            if (d.name == key) value = d.value;
    free_defaults(table);
    return value;
}

void log_hb(int priority, const std::string& msg) { sys_syslog(priority, kTag, msg); }

// A value of one line of bpalogin.conf ("key value"): no line break or
// control byte, not empty.
bool conf_value(const char* key, const std::string& v) {
    bool ok = !v.empty();
    for (unsigned char c : v) ok = ok && c >= 0x20 && c != 0x7f;
    if (!ok) log_hb(LOG_ERR, std::string(key) + " cannot stand in " + kConf + "; login not started\n");
    return ok;
}

int start_heartbeat_login(int redial) {
    if (!nvram_match("wan_proto", "heartbeat")) return 0;
    std::string ip = nvram_safe_get("hb_server_ip"), domain = nvram_safe_get("wan_get_domain");
    log_hb(LOG_DEBUG, "hb_server_ip[" + log_safe(ip) + "] wan_get_domain[" + log_safe(domain) + "]\n");

    std::string server, auth_domain;
    bool regional = false;
    for (const auto& d : split_words(setting("hb_domains")))
        regional = regional || (d == domain && valid_hostname(d));
    std::string label = setting("hb_server_label");
    if (!ip.empty() && ip != "0.0.0.0" && valid_ipv4(ip)) {
        server = ip;
    } else if (regional && valid_hostname(label) && label.size() <= 19 && domain.size() <= 79) {
        server = label;
        auth_domain = domain;
    } else {
        log_hb(LOG_ERR, "Can't find HB server from domain! Use gateway.\n");
        auto gws = split_words(nvram_safe_get("wan_gateway"));
        server = gws.empty() || !valid_ipv4(gws[0]) ? "" : gws[0];
        if (server.empty()) {
            log_hb(LOG_ERR, "wan_gateway is no address; login not started\n");
            return -1;
        }
    }
    std::string name = auth_domain.empty() ? server : server + "." + auth_domain;
    nvram_set("hb_server_name", name);
    log_hb(LOG_INFO, "Connecting to HB server [" + name + "]\n");

    std::string user = nvram_safe_get("ppp_username"), pass = nvram_safe_get("ppp_passwd");
    if (!conf_value("ppp_username", user) || !conf_value("ppp_passwd", pass)) return -1;
    std::string text = "username " + user + "\npassword " + pass + "\nauthserver " + server + "\n";
    if (!auth_domain.empty()) text += "authdomain " + auth_domain + "\n";
    text +=
        "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\nmaxheartbeatinterval 420\n"
        "connectedprog hb_connect\ndisconnectedprog hb_disconnect\n";
    // It holds the password: the owner's alone.
    if (write_file_logged(kTag, kConf, text, 0600) != 0) {
        log_hb(LOG_ERR, std::string("Can't write ") + kConf + "\n");
        return -1;
    }
    if (!ppp::hook_dir("/tmp/ppp")) return -1;
    // The client's hooks, also found by name in /sbin.
    wan_hook_link(kTag, "/tmp/hb_connect", kWanHookTarget);
    wan_hook_link(kTag, "/tmp/hb_disconnect", kWanHookTarget);
    std::vector<std::string> argv{"bpalogin", "-c", kConf};
    if (f_exists("/tmp/hb_connect_success")) argv.push_back("-t");
    int pid = -1;
    int rc = _evalpid(argv, nullptr, 0, &pid);
    kx_logstart("bpalogin", rc);
    if (!nvram_matchi("ppp_demand", 1) && redial == 0) start_redial();
    return 0;
}

}  // namespace

int start_heartbeat_boot() { return start_heartbeat_login(0); }

int start_heartbeat_redial() { return start_heartbeat_login(1); }

int stop_heartbeat() {
    stop_daemon("bpalogin", "bpalogin");
    sys_unlink("/tmp/ppp/link");
    return 0;
}

int stop_heartbeat_boot() { return stop_heartbeat(); }

int stop_heartbeat_redial() { return stop_heartbeat(); }
