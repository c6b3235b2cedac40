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
#include "dhcp_dns/dhcp_dns.h"
#include "core/scripts.h"
#include "daemons/daemons.h"
#include "firewall/firewall.h"
#include "lan/lan.h"
#include "qos/qos.h"
#include "wan/wan.h"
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
    {.name = "checkhostapd", .start = start_checkhostapd},  // start: wireless/supervise.cpp
    {.name = "checkwanip", .main = checkwanip_main},        // main: wan/events.cpp
    // start, stop, restart: hotspot/
    {.name = "chilli", .start = not_built, .stop = not_built, .restart = not_built},
    {.name = "config_vlan", .start = start_config_vlan},                    // start: lan/vlans.cpp
    {.name = "configurewifi", .start = start_configurewifi},                // start: wireless/wifi.cpp
    {.name = "conntrack", .start = start_conntrack, .stop = does_nothing},  // start: boot/kernel.cpp
    // start: daemons/; stop: daemons/daemons.h
    {.name = "cron", .start = not_built, .stop = stop_daemons<"cron">},
    {.name = "ddns_success", .main = not_built_main},             // main: daemons/
    {.name = "ddns", .start = not_built, .stop = stop_ddns},      // start: daemons/; stop: daemons/ddns.cpp
    {.name = "deconfigurewifi", .start = start_deconfigurewifi},  // start: wireless/wifi.cpp
    {.name = "defaults", .start = start_defaults},                // start: boot/defaults.cpp
    {.name = "delpppoeconnected", .main = not_built_main},        // main: vpn/
    {.name = "detectdrivers", .start = start_detectdrivers},      // start: boot/detectdrivers.cpp
    {.name = "devinit", .start = start_devinit},                  // start: boot/devinit.cpp
    {.name = "devinit_arch", .start = does_nothing},
    {.name = "dhcp6c_state", .main = dhcp6c_state_main},             // main: dhcp_dns/ipv6.cpp
    {.name = "dhcp6c", .start = start_dhcp6c, .stop = stop_dhcp6c},  // start, stop: dhcp_dns/ipv6.cpp
    {.name = "dhcp6s",
        .start = start_dhcp6s,
        .stop = stop_daemons<"dhcp6s">},    // start: dhcp_dns/ipv6.cpp; stop: daemons/daemons.h
    {.name = "dhcpc", .stop = stop_dhcpc},  // stop: wan/dhcpc.cpp
    {.name = "dhcpfwd",
        .start = start_dhcpfwd,
        .stop = stop_daemons<"dhcpfwd">},  // start: dhcp_dns/dhcpfwd.cpp; stop: daemons/daemons.h
    {.name = "disconnected_pppoe", .main = disconnected_pppoe_main},  // main: wan/ppp.cpp
    {.name = "dns_clear_resolv",
        .start = start_dns_clear_resolv,
        .stop = does_nothing},                          // start: dhcp_dns/dnsmasq.cpp
    {.name = "restart_dns", .main = restart_dns_main},  // main: dhcp_dns/dnsmasq.cpp
    {.name = "dnsmasq",
        .start = start_dnsmasq,
        .stop = stop_dnsmasq,
        .restart = restart_dnsmasq},  // start, stop, restart: dhcp_dns/dnsmasq.cpp
    {.name = "drivers", .start = does_nothing, .stop = does_nothing},
    {.name = "drivers_net", .start = does_nothing},
    {.name = "duallink", .start = start_duallink},    // start: wan/routes.cpp
    {.name = "filter", .main = filter_main},          // main: firewall/filter.cpp
    {.name = "filtersync", .main = filtersync_main},  // main: firewall/filter.cpp
    // start, stop: firewall/firewall.cpp
    {.name = "firewall", .start = start_firewall, .stop = stop_firewall},
    // start, stop: firewall/firewall6.cpp
    {.name = "firewall6", .start = start_firewall6, .stop = stop_firewall6},
    {.name = "force_to_dial", .start = start_force_to_dial, .stop = does_nothing},  // start: wan/ppp.cpp
    {.name = "get_nfmark", .main = not_built_main},                                 // main: tools/
    {.name = "get_wanface", .main = not_built_main},                                // main: tools/
    {.name = "get_wanip", .main = not_built_main},                                  // main: tools/
    {.name = "getbridge", .main = not_built_main},                                  // main: tools/
    {.name = "getipmask", .main = not_built_main},                                  // main: tools/
    {.name = "getmask", .main = not_built_main},                                    // main: tools/
    {.name = "gpio", .main = not_built_main},                                       // main: tools/
    {.name = "hb_connect", .main = hb_connect_main},                                // main: wan/events.cpp
    {.name = "hb_disconnect", .main = hb_disconnect_main},                          // main: wan/events.cpp
    {.name = "heartbeat_boot",
        .start = start_heartbeat_boot,
        .stop = stop_heartbeat_boot},  // start, stop: wan/heartbeat.cpp
    {.name = "heartbeat_redial",
        .start = start_heartbeat_redial,
        .stop = stop_heartbeat_redial},             // start, stop: wan/heartbeat.cpp
    {.name = "heartbeat", .stop = stop_heartbeat},  // stop: wan/heartbeat.cpp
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
    {.name = "ipdown", .main = ipdown_main},                // main: wan/events.cpp
    {.name = "ipfmt", .main = not_built_main},              // main: tools/
    // start, stop: firewall/iptqueue.cpp
    {.name = "iptqueue", .start = start_iptqueue, .stop = stop_iptqueue},
    {.name = "ipup", .main = ipup_main},                                // main: wan/events.cpp
    {.name = "ipv6", .start = start_ipv6, .stop = stop_ipv6},           // start, stop: dhcp_dns/ipv6.cpp
    {.name = "l2tp_boot", .start = start_l2tp_boot},                    // start: wan/ppp.cpp
    {.name = "l2tp_redial", .start = start_l2tp_redial},                // start: wan/ppp.cpp
    {.name = "l2tp", .stop = stop_l2tp},                                // stop: wan/ppp.cpp
    {.name = "lan", .start = start_lan, .stop = stop_lan},              // start, stop: lan/lan.cpp
    {.name = "ledtracking", .main = not_built_main},                    // main: tools/
    {.name = "loadfwmodules", .start = start_loadfwmodules},            // start: boot/kernel.cpp
    {.name = "mesh_params", .main = mesh_params_main},                  // main: wireless/mesh.cpp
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
    {.name = "post_sysinit", .start = start_post_sysinit},                       // start: boot/sequences.cpp
    {.name = "pppmodules", .start = start_pppmodules, .stop = stop_pppmodules},  // start, stop: wan/ppp.cpp
    // start: vpn/; stop: daemons/daemons.h
    {.name = "pppoerelay", .start = not_built, .stop = stop_daemons<"pppoerelay">},
    {.name = "pppoeserver", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "pppoe", .stop = stop_pppoe},                           // stop: wan/ppp.cpp
    {.name = "pppoe_dual", .stop = stop_pppoe_dual},                 // stop: wan/ppp.cpp
    // start, stop, main: vpn/
    {.name = "pptpd", .start = not_built, .stop = not_built, .main = not_built_main},
    {.name = "pptp", .stop = stop_pptp},  // stop: wan/ppp.cpp
    // start: boot/sequences.cpp; stop: daemons/daemons.h
    {.name = "process_monitor", .start = start_process_monitor, .stop = stop_daemons<"process_monitor">},
    {.name = "qos", .start = start_qos, .stop = stop_qos},                      // start, stop: qos/qos.cpp
    {.name = "quagga_writememory", .start = not_built},                         // start: routing/
    {.name = "radio_off", .start = start_radio_off, .stop = does_nothing},      // start: wireless/wifi.cpp
    {.name = "radio_off_0", .start = start_radio_off_0, .stop = does_nothing},  // start: wireless/wifi.cpp
    {.name = "radio_off_1", .start = start_radio_off_1, .stop = does_nothing},  // start: wireless/wifi.cpp
    {.name = "radio_off_2", .start = start_radio_off_2, .stop = does_nothing},  // start: wireless/wifi.cpp
    {.name = "radio_on", .start = start_radio_on, .stop = does_nothing},        // start: wireless/wifi.cpp
    {.name = "radio_on_0", .start = start_radio_on_0, .stop = does_nothing},    // start: wireless/wifi.cpp
    {.name = "radio_on_1", .start = start_radio_on_1, .stop = does_nothing},    // start: wireless/wifi.cpp
    {.name = "radio_on_2", .start = start_radio_on_2, .stop = does_nothing},    // start: wireless/wifi.cpp
    // start: boot/sequences.cpp; stop: daemons/daemons.h
    {.name = "radio_timer", .start = start_radio_timer, .stop = stop_daemons<"radio_timer">},
    {.name = "radvd",
        .start = start_radvd,
        .stop = stop_daemons<"radvd">,
        .restart = restart_radvd},  // start, restart: dhcp_dns/ipv6.cpp; stop: daemons/daemons.h
    {.name = "redial",
        .start = start_redial,
        .stop = stop_daemons<"redial">},  // start: wan/ppp.cpp; stop: daemons/daemons.h
    // start: daemons/resetbutton.cpp; stop: daemons/daemons.h
    {.name = "resetbutton", .start = start_resetbutton, .stop = stop_daemons<"resetbutton">},
    {.name = "restarthostapd", .start = start_restarthostapd},  // start: wireless/supervise.cpp
    {.name = "restarthostapd_ifneeded",
        .start = start_restarthostapd_ifneeded},                    // start: wireless/supervise.cpp
    {.name = "restore_defaults", .start = start_restore_defaults},  // start: boot/defaults.cpp
    // start: core/scripts.cpp
    {.name = "run_rc_shutdown", .start = start_run_rc_shutdown, .stop = does_nothing},
    // start: core/scripts.cpp
    {.name = "run_rc_startup", .start = start_run_rc_startup, .stop = does_nothing},
    {.name = "run_rc_usb", .start = start_run_rc_usb, .stop = does_nothing},  // start: core/scripts.cpp
    {.name = "ses_led_control", .start = start_ses_led_control},              // start: wireless/legacy.cpp
    {.name = "set_routes", .start = start_set_routes},                        // start: wan/routes.cpp
    {.name = "setpasswd", .main = setpasswd_main},                            // main: boot/accounts.cpp
    {.name = "setportprio", .main = not_built_main},                          // main: tools/
    {.name = "setup_vlans", .start = start_setup_vlans},                      // start: lan/vlans.cpp
    {.name = "setuserpasswd", .main = setuserpasswd_main},                    // main: boot/accounts.cpp
    {.name = "sfe", .start = not_built, .stop = not_built},                   // start, stop: daemons/
    {.name = "site_survey", .main = site_survey_main},                        // main: wireless/survey.cpp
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
    {.name = "supplicant", .main = supplicant_main},            // main: wireless/supplicant.cpp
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
    {.name = "udhcpc", .main = udhcpc_main},        // main: wan/dhcpc.cpp
    {.name = "udhcpc_tv", .main = udhcpc_tv_main},  // main: wan/dhcpc.cpp
    // start: daemons/; stop: daemons/daemons.h
    {.name = "upnp", .start = not_built, .stop = stop_daemons<"upnp">},
    {.name = "vifs", .start = start_vifs, .stop = stop_vifs},  // start, stop: wireless/vifs.cpp
    // start, stop: lan/bridges.cpp
    {.name = "vlantagging", .start = start_vlantagging, .stop = stop_vlantagging},
    // start, stop: vpn/; deps: daemons/daemons.cpp
    {.name = "vpn_modules", .start = not_built, .deps = vpn_modules_deps, .stop = not_built},
    {.name = "wan_boot", .start = start_wan_boot},        // start: wan/wan.cpp
    {.name = "wan_redial", .start = start_wan_redial},    // start: wan/wan.cpp
    {.name = "wan_service", .start = start_wan_service},  // start: core/scripts.cpp
    {.name = "wanup", .start = start_wanup},              // start: core/scripts.cpp
    {.name = "wan", .stop = stop_wan},                    // stop: wan/events.cpp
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
