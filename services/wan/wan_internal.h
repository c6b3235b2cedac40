// What the WAN files share among themselves: the checks of the values a DHCP
// server or a PPP peer hands over, the hook links and their folders, the
// bounded route clean-up and the small state questions of the link events.
// Not for other subsystems (they use wan/wan.h).
#pragma once

#include <string>
#include <vector>

// ---------------------------------------------------------------- peer values
// A value from a DHCP lease or a PPP hook as it may be published: each
// check logs the variable and its value (log_safe) under tag when it
// refuses, and a refused value is never stored.  Empty means "not given"
// and is refused silently by the callers that skip missing variables.
//
//   wan_lease_ipv4     one dotted IPv4 address
//   wan_lease_netmask  a contiguous dotted netmask
//   wan_lease_router   the first of a blank-separated list of addresses
//                      (busybox gives every router of the lease so); the
//                      result is that address alone
//   wan_lease_dns      a blank-separated list of addresses, each checked;
//                      the result is the list with single blanks
//   wan_lease_domain   a host name (RFC 1123)
//   wan_lease_seconds  a decimal from 0 to 4294967295
//   wan_peer_text      a name a peer reports (AC_NAME, SRV_NAME): 1 to 127
//                      printable characters, no quote or backslash
//   wan_peer_mtu       a decimal from 68 to 65535
// Each returns true and sets *out when the value passes.
bool wan_lease_ipv4(const char* tag, const char* var, const std::string& value, std::string* out);
bool wan_lease_netmask(const char* tag, const char* var, const std::string& value, std::string* out);
bool wan_lease_router(const char* tag, const char* var, const std::string& value, std::string* out);
bool wan_lease_dns(const char* tag, const char* var, const std::string& value, std::string* out);
bool wan_lease_domain(const char* tag, const char* var, const std::string& value, std::string* out);
bool wan_lease_seconds(const char* tag, const char* var, const std::string& value, std::string* out);
bool wan_peer_text(const char* tag, const char* var, const std::string& value, std::string* out);
bool wan_peer_mtu(const char* tag, const char* var, const std::string& value, std::string* out);
// An interface name a client or peer passes ($interface, $IFNAME, argv[1]).
bool wan_peer_ifname(const char* tag, const char* var, const std::string& value, std::string* out);

// The value of an environment variable without its space characters, cut
// to 127 characters (get_env_value); false when the variable is not set or
// empty.
bool get_env_value(const std::string& name, std::string* out);

// ---------------------------------------------------------------- hooks
// hooks.cpp.  Makes dir (its parents 0755 when missing) as a folder for
// hooks that root runs: a real folder (not a link) of this user, mode 0700
// (an older folder is narrowed).  Anything else at the path (a file, a
// link, a folder of another owner) is moved out of the way first: a file
// or link removed (itself, never what it leads to), a folder renamed
// beside it.  False, with a log line under tag, when it cannot be had.
bool wan_hook_dir(const char* tag, const std::string& dir);
// Puts a symbolic link at path pointing to target, replacing whatever is
// there (a planted file or link is replaced, never followed; a folder is
// moved aside): the link is made beside it and renamed into place.  0, or
// -1 with a log line.
int wan_hook_link(const char* tag, const std::string& path, const std::string& target);
// The program the hook links lead to (the multi-call entry).
inline const char* const kWanHookTarget = "/sbin/rc";

// ---------------------------------------------------------------- routes
// Deletes the routes of ifname with route_del(ifname, 0, none, none, none)
// until a call fails, at most kWanRouteSweep calls; an empty name (which
// would let the kernel choose the device) deletes nothing.  Returns the
// number deleted.
inline constexpr int kWanRouteSweep = 64;
int wan_route_sweep(const std::string& ifname);

// ---------------------------------------------------------------- state
// Non-zero while the web interface applies settings (the file /tmp/.action
// exists, a regular file of this program's user): the event hooks then
// leave the WAN alone.
int check_action();
// Non-zero when WAN link n is up: for the PPP types the link file
// (/tmp/ppp/link for 0, /tmp/ppp/link_1 for 1); for the others link 0 is
// up when wan_ipaddr is an address other than 0.0.0.0, link 1 never.
int check_wan_link(int n);
// The system uptime in whole seconds (/proc/uptime); false when unreadable.
bool wan_uptime(unsigned long long* seconds);
// Logs a level-2 trace line "<who>: <name> <op>" and runs the operation
// through the service table, so the order of a sequence shows in the trace.
int wan_step(const char* who, const char* name, const char* op);
// True for the connection types that run over pppd.
bool wan_ppp_proto(const std::string& proto);

// ---------------------------------------------------------------- static routes of a lease
// Writes the classless static routes of a lease ($staticroutes, then
// $msstaticroutes: "net/len router" pairs, as busybox passes them) to path
// as a script of "ip route add NET/LEN via ROUTER dev IFNAME" lines, each
// pair checked (a refused pair is logged and left out), written whole,
// mode 0700.  Without routes the file is removed, so no earlier or planted
// file stays to be run.  Then runs "/etc/cidrroute.sh <path>" when that
// script exists and the file is there.
void wan_static_routes(const char* tag, const std::string& ifname, const std::string& path);
