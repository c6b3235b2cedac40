// The service table: every service the program knows, in the order of the
// usage listing.  Lookups take the first row whose name matches exactly.
//
// Each row binds the service's operations; a missing operation is null.
// Operations that are accepted but do nothing are bound to does_nothing.
// Operations whose code is not in the program yet are bound to the
// placeholder not_built / not_built_main; the comment on such a row names
// the folder below services/ where that code goes.  A restart row whose
// start is not built is bound to the placeholder as well (see
// docs/services.md for how a service replaces its placeholders).
#include "boot/boot.h"
#include "core/scripts.h"
#include "daemons/daemons.h"
#include "firewall/firewall.h"
#include "wireless/wireless.h"
#include "services.h"

const ServiceEntry service_table[] = {
    {.name = "addpppoeconnected", .main = not_built_main},  // main: vpn/
    {.name = "addpppoetime", .main = not_built_main},  // main: vpn/
    {.name = "beep", .main = not_built_main},  // main: tools/
    {.name = "bonding", .start = not_built, .stop = not_built},  // start, stop: lan/
    {.name = "bridgesif", .start = not_built, .stop = not_built},  // start, stop: lan/
    {.name = "bridging", .start = not_built, .stop = not_built},  // start, stop: lan/
    {.name = "checkhostapd", .start = not_built},  // start: wireless/
    {.name = "checkwanip", .main = not_built_main},  // main: wan/
    // start, stop, restart: hotspot/
    {.name = "chilli", .start = not_built, .stop = not_built, .restart = not_built},
    {.name = "config_vlan", .start = not_built},  // start: lan/
    {.name = "configurewifi", .start = not_built},  // start: wireless/
    {.name = "conntrack", .start = start_conntrack, .stop = does_nothing},
    {.name = "cron", .start = not_built, .stop = stop_cron},  // start: daemons/
    {.name = "ddns_success", .main = not_built_main},  // main: daemons/
    {.name = "ddns", .start = not_built, .stop = stop_ddns},  // start: daemons/
    {.name = "deconfigurewifi", .start = not_built},  // start: wireless/
    {.name = "defaults", .start = start_defaults},
    {.name = "delpppoeconnected", .main = not_built_main},  // main: vpn/
    {.name = "detectdrivers", .start = start_detectdrivers},
    {.name = "devinit", .start = start_devinit},
    {.name = "devinit_arch", .start = does_nothing},
    {.name = "dhcp6c_state", .main = not_built_main},  // main: dhcp_dns/
    {.name = "dhcp6c", .start = not_built, .stop = not_built},  // start, stop: dhcp_dns/
    {.name = "dhcp6s", .start = not_built, .stop = stop_dhcp6s},  // start: dhcp_dns/
    {.name = "dhcpc", .stop = not_built},  // stop: wan/
    {.name = "dhcpfwd", .start = not_built, .stop = stop_dhcpfwd},  // start: dhcp_dns/
    {.name = "disconnected_pppoe", .main = not_built_main},  // main: wan/
    {.name = "dns_clear_resolv", .start = not_built, .stop = does_nothing},  // start: dhcp_dns/
    {.name = "restart_dns", .main = not_built_main},  // main: dhcp_dns/
    // start, stop, restart: dhcp_dns/
    {.name = "dnsmasq", .start = not_built, .stop = not_built, .restart = not_built},
    {.name = "drivers", .start = does_nothing, .stop = does_nothing},
    {.name = "drivers_net", .start = does_nothing},
    {.name = "duallink", .start = not_built},  // start: wan/
    {.name = "filter", .main = filter_main},
    {.name = "filtersync", .main = filtersync_main},
    {.name = "firewall", .start = start_firewall, .stop = stop_firewall},
    {.name = "firewall6", .start = start_firewall6, .stop = stop_firewall6},
    {.name = "force_to_dial", .start = not_built, .stop = does_nothing},  // start: wan/
    {.name = "get_nfmark", .main = not_built_main},  // main: tools/
    {.name = "get_wanface", .main = not_built_main},  // main: tools/
    {.name = "get_wanip", .main = not_built_main},  // main: tools/
    {.name = "getbridge", .main = not_built_main},  // main: tools/
    {.name = "getipmask", .main = not_built_main},  // main: tools/
    {.name = "getmask", .main = not_built_main},  // main: tools/
    {.name = "gpio", .main = not_built_main},  // main: tools/
    {.name = "hb_connect", .main = not_built_main},  // main: wan/
    {.name = "hb_disconnect", .main = not_built_main},  // main: wan/
    {.name = "heartbeat_boot", .start = not_built, .stop = not_built},  // start, stop: wan/
    {.name = "heartbeat_redial", .start = not_built, .stop = not_built},  // start, stop: wan/
    {.name = "heartbeat", .stop = not_built},  // stop: wan/
    {.name = "hostapdwan", .start = does_nothing},
    {.name = "hotplug_net", .start = not_built, .stop = does_nothing},  // start: lan/
    {.name = "httpd", .start = not_built, .stop = stop_httpd},  // start: daemons/
    {.name = "hwmon", .start = start_hwmon, .stop = does_nothing},
    {.name = "igmprt", .start = not_built, .stop = stop_igmprt},  // start: daemons/
    {.name = "init_restart", .start = start_init_restart},
    {.name = "init_start", .start = start_init_start},
    {.name = "init_stop", .start = start_init_stop},
    {.name = "init_user", .start = start_init_user},
    {.name = "ipdown", .main = not_built_main},  // main: wan/
    {.name = "ipfmt", .main = not_built_main},  // main: tools/
    {.name = "iptqueue", .start = start_iptqueue, .stop = stop_iptqueue},
    {.name = "ipup", .main = not_built_main},  // main: wan/
    {.name = "ipv6", .start = not_built, .stop = not_built},  // start, stop: dhcp_dns/
    {.name = "l2tp_boot", .start = not_built},  // start: wan/
    {.name = "l2tp_redial", .start = not_built},  // start: wan/
    {.name = "l2tp", .stop = not_built},  // stop: wan/
    {.name = "lan", .start = not_built, .stop = not_built},  // start, stop: lan/
    {.name = "ledtracking", .main = not_built_main},  // main: tools/
    {.name = "loadfwmodules", .start = start_loadfwmodules},
    {.name = "mesh_params", .main = not_built_main},  // main: wireless/
    {.name = "mkfiles", .start = start_mkfiles},
    {.name = "modules", .start = start_modules, .stop = does_nothing},
    {.name = "modules_wait", .start = start_modules_wait},
    {.name = "notifier",
     .start = start_notifier, .deps = notifier_deps, .proc = notifier_proc, .stop = stop_notifier},
    {.name = "nstxd", .start = not_built, .stop = stop_nstxd},  // start: daemons/
    {.name = "ntpc", .stop = stop_ntpc},
    {.name = "nvram", .start = start_nvram},
    {.name = "olsrd", .start = not_built, .stop = stop_olsrd},  // start: routing/
    {.name = "openvpn", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "openvpnserver", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "openvpnserversys", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "openvpnserverwan", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "openvpn_wandone", .stop = not_built},  // stop: vpn/
    {.name = "overclocking", .start = does_nothing},
    {.name = "post_sysinit", .start = start_post_sysinit},
    {.name = "pppmodules", .start = not_built, .stop = not_built},  // start, stop: wan/
    {.name = "pppoerelay", .start = not_built, .stop = stop_pppoerelay},  // start: vpn/
    {.name = "pppoeserver", .start = not_built, .stop = not_built},  // start, stop: vpn/
    {.name = "pppoe", .stop = not_built},  // stop: wan/
    {.name = "pppoe_dual", .stop = not_built},  // stop: wan/
    // start, stop, main: vpn/
    {.name = "pptpd", .start = not_built, .stop = not_built, .main = not_built_main},
    {.name = "pptp", .stop = not_built},  // stop: wan/
    {.name = "process_monitor", .start = start_process_monitor, .stop = stop_process_monitor},
    {.name = "qos", .start = not_built, .stop = not_built},  // start, stop: qos/
    {.name = "quagga_writememory", .start = not_built},  // start: routing/
    {.name = "radio_off", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_off_0", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_off_1", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_off_2", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_on", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_on_0", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_on_1", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_on_2", .start = not_built, .stop = does_nothing},  // start: wireless/
    {.name = "radio_timer", .start = start_radio_timer, .stop = stop_radio_timer},
    // start, restart: dhcp_dns/
    {.name = "radvd", .start = not_built, .stop = stop_radvd, .restart = not_built},
    {.name = "redial", .start = not_built, .stop = stop_redial},  // start: wan/
    {.name = "resetbutton", .start = start_resetbutton, .stop = stop_resetbutton},
    {.name = "restarthostapd", .start = not_built},  // start: wireless/
    {.name = "restarthostapd_ifneeded", .start = not_built},  // start: wireless/
    {.name = "restore_defaults", .start = start_restore_defaults},
    {.name = "run_rc_shutdown", .start = start_run_rc_shutdown, .stop = does_nothing},
    {.name = "run_rc_startup", .start = start_run_rc_startup, .stop = does_nothing},
    {.name = "run_rc_usb", .start = start_run_rc_usb, .stop = does_nothing},
    {.name = "ses_led_control", .start = not_built},  // start: wireless/
    {.name = "set_routes", .start = not_built},  // start: wan/
    {.name = "setpasswd", .main = setpasswd_main},
    {.name = "setportprio", .main = not_built_main},  // main: tools/
    {.name = "setup_vlans", .start = not_built},  // start: lan/
    {.name = "setuserpasswd", .main = setuserpasswd_main},
    {.name = "sfe", .start = not_built, .stop = not_built},  // start, stop: daemons/
    {.name = "site_survey", .main = not_built_main},  // main: wireless/
    // start, restart: daemons/
    {.name = "snmp",
     .start = not_built, .deps = snmp_deps, .proc = snmp_proc, .stop = stop_snmp,
     .restart = not_built},
    {.name = "splashd", .start = not_built, .stop = not_built},  // start, stop: hotspot/
    // start: daemons/
    {.name = "sshd", .start = not_built, .deps = sshd_deps, .proc = sshd_proc, .stop = stop_sshd},
    {.name = "stabridge", .start = start_stabridge, .stop = stop_stabridge},
    {.name = "supplicant", .main = not_built_main},  // main: wireless/
    {.name = "sysctl_cleanup", .start = start_sysctl_cleanup},
    {.name = "sysctl_config", .start = start_sysctl_config},
    {.name = "sysinit", .start = start_sysinit},
    // start: daemons/
    {.name = "syslog",
     .start = not_built, .deps = syslog_deps, .proc = syslog_proc, .stop = stop_syslog},
    // start: daemons/
    {.name = "telnetd",
     .start = not_built, .deps = telnetd_deps, .proc = telnetd_proc, .stop = stop_telnetd},
    // start: daemons/
    {.name = "ttraff",
     .start = not_built, .deps = ttraff_deps, .proc = ttraff_proc, .stop = stop_ttraff},
    {.name = "udhcpc", .main = not_built_main},  // main: wan/
    {.name = "udhcpc_tv", .main = not_built_main},  // main: wan/
    {.name = "upnp", .start = not_built, .stop = stop_upnp},  // start: daemons/
    {.name = "vifs", .start = start_vifs, .stop = stop_vifs},
    {.name = "vlantagging", .start = not_built, .stop = not_built},  // start, stop: lan/
    // start, stop: vpn/
    {.name = "vpn_modules", .start = not_built, .deps = vpn_modules_deps, .stop = not_built},
    {.name = "wan_boot", .start = not_built},  // start: wan/
    {.name = "wan_redial", .start = not_built},  // start: wan/
    {.name = "wan_service", .start = start_wan_service},
    {.name = "wanup", .start = start_wanup},
    {.name = "wan", .stop = not_built},  // stop: wan/
    {.name = "watchdog", .start = start_watchdog, .stop = stop_watchdog},
    {.name = "wifidog", .start = not_built, .stop = stop_wifidog},  // start: hotspot/
    {.name = "wland", .start = not_built, .stop = stop_wland},  // start: daemons/
    {.name = "wlconf", .start = does_nothing, .stop = does_nothing},
    // start: daemons/
    {.name = "wol", .start = not_built, .deps = wol_deps, .proc = wol_proc, .stop = stop_wol},
    {.name = "zebra", .start = not_built, .stop = stop_zebra},  // start: routing/
};

const size_t service_table_size = sizeof(service_table) / sizeof(service_table[0]);

const ServiceEntry* find_service(const std::string& name) {
    for (size_t i = 0; i < service_table_size; i++)
        if (name == service_table[i].name) return &service_table[i];
    return nullptr;
}
