// What the DHCP, DNS and IPv6 services share inside their folder: the
// resolver lists they hand to their daemons, the IPv6 addresses of an
// interface, and the checks a store value passes before it reaches a
// generated file.
#pragma once

#include <string>
#include <vector>

namespace dhcp_dns {

// The resolver addresses the store holds for the LAN's daemons, each once,
// in order: IPv4 those of get_dns_list() (wan_dns then wan_get_dns); IPv6
// from ipv6_dns then ipv6_get_dns, a word that is no IPv6 address left out
// with a log line naming the key.
std::vector<std::string> resolvers(bool ipv6);

// An IPv6 address of the interface as text ("" when it has none), read
// from /proc/net/if_inet6: with global_only, the first global address;
// otherwise a global one when there is one, else any (link-local).
std::string ipv6_addr(const std::string& ifname, bool global_only);

// The usual text of 16 address bytes (shortest form, "::" for the longest
// run of two or more zero groups).
std::string ipv6_format(const unsigned char bytes[16]);

// A value that goes into one line of a generated file: one line, and the
// check passes.  A refused value is logged under tag as
// "KEY: refused VALUE" and false returned; an empty value is false without
// a log line.
bool checked(
    const char* tag, const std::string& key, const std::string& value, bool (*check)(const std::string&));

}  // namespace dhcp_dns
