// The service table: every service the program knows, in the order of the
// usage listing.  Lookups take the first row whose name matches exactly.
//
// Each row binds the service's operations; a missing operation is null.
// Operations that are accepted but do nothing are bound to does_nothing.
// Operations whose code is not in the program yet are bound to the
// placeholder not_built / not_built_main.  A restart row whose start is not
// built is bound to the placeholder as well (see docs/services.md for how a
// service replaces its placeholders).
//
// The comment of a row (after it, or on the line above a long one) names
// where each operation is, below services/: "start: boot/sequences.cpp;
// stop: daemons/daemons.h".  A built operation names its file; a stop that
// only stops daemons (stop_daemons<"NAME">) names daemons/daemons.h, where
// its row of daemon_stops is; a placeholder names the folder its code goes
// to ("start: daemons/").  Operations bound to does_nothing are not named.
// tests/services/core/table_unit_test.cpp keeps these comments true.
#include "boot/boot.h"
#include "core/scripts.h"
#include "daemons/daemons.h"
#include "firewall/firewall.h"
#include "lan/lan.h"
#include "qos/qos.h"
#include "wireless/wireless.h"
#include "services.h"

const ServiceEntry service_table[] = {
    {.name = "addpppoeconnected", .main = not_built_main},  // main: vpn/
    {.name = "addpppoetime", .main = not_built_main},       // main: vpn/
    {.name = "beep", .main = not_built_main},               // main: tools/
    // start, stop: lan/bridges.cpp
    {.name = "bonding", .start = start_bonding, .stop = stop_bonding},
    // start, stop: lan/bridges.cpp
    {.name = "bridgesif", .start = start_bridgesif, .stop = stop_bridgesif},
    // start, stop: lan/bridges.cpp
    {.name = "bridging", .start = start_bridging, .stop = stop_bridging},
    {.name = "checkhostapd", .start = not_built},    // start: wireless/
    {.name = "checkwanip", .main = not_built_main},  // main: wan/
    // start, stop, restart: hotspot/
    {.name = "chilli", .start = not_built, .stop = not_built, .restart = not_built},
    {.name = "config_vlan", .start = start_config_vlan},                    // start: lan/vlans.cpp
    {.name = "configurewifi", .start = not_built},                          // start: wireless/
    {.name = "conntrack", .start = start_conntrack, .stop = does_nothing},  // start: boot/kernel.cpp
    // start: daemons/; stop: daemons/daemons.h
    {.name = "cron", .start = not_built, .stop = stop_daemons<"cron">},
    {.name = "ddns_success", .main = not_built_main},         // main: daemons/
    {.name = "ddns", .start = not_built, .stop = stop_ddns},  // start: daemons/; stop: daemons/ddns.cpp
    {.name = "deconfigurewifi", .start = not_built},          // start: wireless/
    {.name = "defaults", .start = start_defaults},            // start: boot/defaults.cpp
    {.name = "delpppoeconnected", .main = not_built_main},    // main: vpn/
    {.name = "detectdrivers", .start = start_detectdrivers},  // start: boot/detectdrivers.cpp
    {.name = "devinit", .start = start_devinit},              // start: boot/devinit.cpp
    {.name = "devinit_arch", .start = does_nothing},
    {.name = "dhcp6c_state", .main = not_built_main},           // main: dhcp_dns/
    {.name = "dhcp6c", .start = not_built, .stop = not_built},  // start, stop: dhcp_dns/
    // start: dhcp_dns/; stop: daemons/daemons.h
    {.name = "dhcp6s", .start = not_built, .stop = stop_daemons<"dhcp6s">},
    {.name = "dhcpc", .stop = not_built},  // stop: wan/
    // start: dhcp_dns/; stop: daemons/daemons.h
    {.name = "dhcpfwd", .start = not_built, .stop = stop_daemons<"dhcpfwd">},
    {.name = "disconnected_pppoe", .main = not_built_main},                  // main: wan/
    {.name = "dns_clear_resolv", .start = not_built, .stop = does_nothing},  // start: dhcp_dns/
    {.name = "restart_dns", .main = not_built_main},                         // main: dhcp_dns/
    // start, stop, restart: dhcp_dns/
    {.name = "dnsmasq", .start = not_built, .stop = not_built, .restart = not_built},
    {.name = "drivers", .start = does_nothing, .stop = does_nothing},
    {.name = "drivers_net", .start = does_nothing},
    {.name = "duallink", .start = not_built},         // start: wan/
    {.name = "filter", .main = filter_main},          // main: firewall/filter.cpp
    {.name = "filtersync", .main = filtersync_main},  // main: firewall/filter.cpp
    // start, stop: firewall/firewall.cpp
    {.name = "firewall", .start = start_firewall, .stop = stop_firewall},
    // start, stop: firewall/firewall6.cpp
    {.name = "firewall6", .start = start_firewall6, .stop = stop_firewall6},
    {.name = "force_to_dial", .start = not_built, .stop = does_nothing},  // start: wan/
    {.name = "get_nfmark", .main = not_built_main},                       // main: tools/
    {.name = "get_wanface", .main = not_built_main},                      // main: tools/
    {.name = "get_wanip", .main = not_built_main},                        // main: tools/
    {.name = "getbridge", .main = not_built_main},                        // main: tools/
    {.name = "getipmask", .main = not_built_main},                        // main: tools/
    {.name = "getmask", .main = not_built_main},                          // main: tools/
    {.name = "gpio", .main = not_built_main},                             // main: tools/
    {.name = "hb_connect", .main = not_built_main},                       // main: wan/
    {.name = "hb_disconnect", .main = not_built_main},                    // main: wan/
    {.name = "heartbeat_boot", .start = not_built, .stop = not_built},    // start, stop: wan/
    {.name = "heartbeat_redial", .start = not_built, .stop = not_built},  // start, stop: wan/
    {.name = "heartbeat", .stop = not_built},                             // stop: wan/
    {.name = "hostapdwan", .start = does_nothing},
    // start: lan/bridges.cpp
    {.name = "hotplug_net", .start = start_hotplug_net, .stop = does_nothing},
    // start: daemons/; stop: daemons/daemons.h
    {.name = "httpd", .start = not_built, .stop = stop_daemons<"httpd">},
    {.name = "hwmon", .start = start_hwmon, .stop = does_nothing},  // start: boot/kernel.cpp
    // start: daemons/; stop: daemons/daemons.h
    {.name = "igmprt", .start = not_built, .stop = stop_daemons<"igmprt">},
    {.name = "init_restart", .start = start_init_restart},  // start: boot/sequences.cpp
    {.name = "init_start", .start = start_init_start},      // start: boot/sequences.cpp
    {.name = "init_stop", .start = start_init_stop},        // start: boot/sequences.cpp
    {.name = "init_user", .start = start_init_user},        // start: boot/sequences.cpp
    {.name = "ipdown", .main = not_built_main},             // main: wan/
    {.name = "ipfmt", .main = not_built_main},              // main: tools/
    // start, stop: firewall/iptqueue.cpp
    {.name = "iptqueue", .start = start_iptqueue, .stop = stop_iptqueue},
    {.name = "ipup", .main = not_built_main},                           // main: wan/
    {.name = "ipv6", .start = not_built, .stop = not_built},            // start, stop: dhcp_dns/
    {.name = "l2tp_boot", .start = not_built},                          // start: wan/
    {.name = "l2tp_redial", .start = not_built},                        // start: wan/
    {.name = "l2tp", .stop = not_built},                                // stop: wan/
    {.name = "lan", .start = start_lan, .stop = stop_lan},              // start, stop: lan/lan.cpp
    {.name = "ledtracking", .main = not_built_main},                    // main: tools/
    {.name = "loadfwmodules", .start = start_loadfwmodules},            // start: boot/kernel.cpp
    {.name = "mesh_params", .main = not_built_main},                    // main: wireless/
    {.name = "mkfiles", .start = start_mkfiles},                        // start: boot/accounts.cpp
    {.name = "modules", .start = start_modules, .stop = does_nothing},  // start: core/scripts.cpp
    {.name = "modules_wait", .start = start_modules_wait},              // start: core/scripts.cpp
    // start: boot/sequences.cpp; deps, proc: daemons/daemons.cpp; stop: daemons/daemons.h
    {.name = "notifier",
        .start = start_notifier,
        .deps = notifier_deps,
        .proc = notifier_proc,
        .stop = stop_daemons<"notifier">},
    // start: daemons/; stop: daemons/daemons.h
    {.name = "nstxd", .start = not_built, .stop = stop_daemons<"nstxd">},
    {.name = "ntpc", .stop = stop_daemons<"ntpc">},  // stop: daemons/daemons.h
    {.name = "nvram", .start = start_nvram},         // start: boot/migrate.cpp
    // start: routing/; stop: daemons/daemons.h
    {.name = "olsrd", .start = not_built, .stop = stop_daemons<"olsrd">},
    {.name = "openvpn", .start = not_built, .stop = not_built},           // start, stop: vpn/
    {.name = "openvpnserver", .start = not_built, .stop = not_built},     // start, stop: vpn/
    {.name = "openvpnserversys", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "openvpnserverwan", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "openvpn_wandone", .stop = not_built},                       // stop: vpn/
    {.name = "overclocking", .start = does_nothing},
    {.name = "post_sysinit", .start = start_post_sysinit},          // start: boot/sequences.cpp
    {.name = "pppmodules", .start = not_built, .stop = not_built},  // start, stop: wan/
    // start: vpn/; stop: daemons/daemons.h
    {.name = "pppoerelay", .start = not_built, .stop = stop_daemons<"pppoerelay">},
    {.name = "pppoeserver", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "pppoe", .stop = not_built},                            // stop: wan/
    {.name = "pppoe_dual", .stop = not_built},                       // stop: wan/
    // start, stop, main: vpn/
    {.name = "pptpd", .start = not_built, .stop = not_built, .main = not_built_main},
    {.name = "pptp", .stop = not_built},  // stop: wan/
    // start: boot/sequences.cpp; stop: daemons/daemons.h
    {.name = "process_monitor", .start = start_process_monitor, .stop = stop_daemons<"process_monitor">},
    {.name = "qos", .start = start_qos, .stop = stop_qos},              // start, stop: qos/qos.cpp
    {.name = "quagga_writememory", .start = not_built},                 // start: routing/
    {.name = "radio_off", .start = not_built, .stop = does_nothing},    // start: wireless/
    {.name = "radio_off_0", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_off_1", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_off_2", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_on", .start = not_built, .stop = does_nothing},     // start: wireless/
    {.name = "radio_on_0", .start = not_built, .stop = does_nothing},   // start: wireless/
    {.name = "radio_on_1", .start = not_built, .stop = does_nothing},   // start: wireless/
    {.name = "radio_on_2", .start = not_built, .stop = does_nothing},   // start: wireless/
    // start: boot/sequences.cpp; stop: daemons/daemons.h
    {.name = "radio_timer", .start = start_radio_timer, .stop = stop_daemons<"radio_timer">},
    // start, restart: dhcp_dns/; stop: daemons/daemons.h
    {.name = "radvd", .start = not_built, .stop = stop_daemons<"radvd">, .restart = not_built},
    // start: wan/; stop: daemons/daemons.h
    {.name = "redial", .start = not_built, .stop = stop_daemons<"redial">},
    // start: daemons/resetbutton.cpp; stop: daemons/daemons.h
    {.name = "resetbutton", .start = start_resetbutton, .stop = stop_daemons<"resetbutton">},
    {.name = "restarthostapd", .start = not_built},                 // start: wireless/
    {.name = "restarthostapd_ifneeded", .start = not_built},        // start: wireless/
    {.name = "restore_defaults", .start = start_restore_defaults},  // start: boot/defaults.cpp
    // start: core/scripts.cpp
    {.name = "run_rc_shutdown", .start = start_run_rc_shutdown, .stop = does_nothing},
    // start: core/scripts.cpp
    {.name = "run_rc_startup", .start = start_run_rc_startup, .stop = does_nothing},
    {.name = "run_rc_usb", .start = start_run_rc_usb, .stop = does_nothing},  // start: core/scripts.cpp
    {.name = "ses_led_control", .start = not_built},                          // start: wireless/
    {.name = "set_routes", .start = not_built},                               // start: wan/
    {.name = "setpasswd", .main = setpasswd_main},                            // main: boot/accounts.cpp
    {.name = "setportprio", .main = not_built_main},                          // main: tools/
    {.name = "setup_vlans", .start = start_setup_vlans},                      // start: lan/vlans.cpp
    {.name = "setuserpasswd", .main = setuserpasswd_main},                    // main: boot/accounts.cpp
    {.name = "sfe", .start = not_built, .stop = not_built},                   // start, stop: daemons/
    {.name = "site_survey", .main = not_built_main},                          // main: wireless/
    // start, restart: daemons/; deps, proc: daemons/daemons.cpp; stop: daemons/daemons.h
    {.name = "snmp",
        .start = not_built,
        .deps = snmp_deps,
        .proc = snmp_proc,
        .stop = stop_daemons<"snmp">,
        .restart = not_built},
    {.name = "splashd", .start = not_built, .stop = not_built},  // start, stop: hotspot/
    // start: daemons/; deps, proc: daemons/daemons.cpp; stop: daemons/daemons.h
    {.name = "sshd", .start = not_built, .deps = sshd_deps, .proc = sshd_proc, .stop = stop_daemons<"sshd">},
    // start: wireless/stabridge.cpp; stop: daemons/daemons.h
    {.name = "stabridge", .start = start_stabridge, .stop = stop_daemons<"stabridge">},
    {.name = "supplicant", .main = not_built_main},             // main: wireless/
    {.name = "sysctl_cleanup", .start = start_sysctl_cleanup},  // start: boot/kernel.cpp
    {.name = "sysctl_config", .start = start_sysctl_config},    // start: boot/kernel.cpp
    {.name = "sysinit", .start = start_sysinit},                // start: boot/sysinit.cpp
    // start: daemons/; deps, proc: daemons/daemons.cpp; stop: daemons/daemons.h
    {.name = "syslog",
        .start = not_built,
        .deps = syslog_deps,
        .proc = syslog_proc,
        .stop = stop_daemons<"syslog">},
    // start: daemons/; deps, proc: daemons/daemons.cpp; stop: daemons/daemons.h
    {.name = "telnetd",
        .start = not_built,
        .deps = telnetd_deps,
        .proc = telnetd_proc,
        .stop = stop_daemons<"telnetd">},
    // start: daemons/; deps, proc: daemons/daemons.cpp; stop: daemons/daemons.h
    {.name = "ttraff",
        .start = not_built,
        .deps = ttraff_deps,
        .proc = ttraff_proc,
        .stop = stop_daemons<"ttraff">},
    {.name = "udhcpc", .main = not_built_main},     // main: wan/
    {.name = "udhcpc_tv", .main = not_built_main},  // main: wan/
    // start: daemons/; stop: daemons/daemons.h
    {.name = "upnp", .start = not_built, .stop = stop_daemons<"upnp">},
    {.name = "vifs", .start = start_vifs, .stop = stop_vifs},  // start, stop: wireless/vifs.cpp
    // start, stop: lan/bridges.cpp
    {.name = "vlantagging", .start = start_vlantagging, .stop = stop_vlantagging},
    // start, stop: vpn/; deps: daemons/daemons.cpp
    {.name = "vpn_modules", .start = not_built, .deps = vpn_modules_deps, .stop = not_built},
    {.name = "wan_boot", .start = not_built},             // start: wan/
    {.name = "wan_redial", .start = not_built},           // start: wan/
    {.name = "wan_service", .start = start_wan_service},  // start: core/scripts.cpp
    {.name = "wanup", .start = start_wanup},              // start: core/scripts.cpp
    {.name = "wan", .stop = not_built},                   // stop: wan/
    // start: boot/sequences.cpp; stop: daemons/daemons.h
    {.name = "watchdog", .start = start_watchdog, .stop = stop_daemons<"watchdog">},
    // start: hotspot/; stop: daemons/daemons.h
    {.name = "wifidog", .start = not_built, .stop = stop_daemons<"wifidog">},
    // start: daemons/; stop: daemons/daemons.h
    {.name = "wland", .start = not_built, .stop = stop_daemons<"wland">},
    {.name = "wlconf", .start = does_nothing, .stop = does_nothing},
    // start: daemons/; deps, proc: daemons/daemons.cpp; stop: daemons/daemons.h
    {.name = "wol", .start = not_built, .deps = wol_deps, .proc = wol_proc, .stop = stop_daemons<"wol">},
    // start: routing/; stop: daemons/daemons.h
    {.name = "zebra", .start = not_built, .stop = stop_daemons<"zebra">},
};

const size_t service_table_size = sizeof(service_table) / sizeof(service_table[0]);

const ServiceEntry* find_service(const std::string& name) {
    for (size_t i = 0; i < service_table_size; i++)
        if (name == service_table[i].name) return &service_table[i];
    return nullptr;
}
