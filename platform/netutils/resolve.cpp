// The address of a server name, as the WAN links and the tunnels ask it.
#include <string>
#include <vector>

#include "netutils.h"
#include "nvram.h"
#include "shutils.h"
#include "sys.h"

// A dotted address is its own answer.  A host name is asked of the
// resolver through the system's nslookup (busybox prints "Address N: A"
// lines, other builds "Address: A"); the last IPv4 address after the
// "Name:" line is the answer.  "0.0.0.0" when there is none.
std::string getIPFromName(const std::string& name) {
    if (valid_ipv4(name)) return name;
    if (!valid_hostname(name)) return "0.0.0.0";
    std::string out;
    if (sys_exec_output({"nslookup", name}, &out) != 0) return "0.0.0.0";
    std::string found = "0.0.0.0";
    bool after_name = false;
    for (const auto& line : split_words(out, "\n")) {
        if (startswith(line, "Name:")) after_name = true;
        if (!after_name || !startswith(line, "Address")) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        for (const auto& w : split_words(line.substr(colon + 1)))
            if (valid_ipv4(w)) {
                found = w;
                break;
            }
    }
    return found;
}
