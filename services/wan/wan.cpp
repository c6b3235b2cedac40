// The connection start. Not in the program yet: each call answers like the placeholder.
#include "wan/wan.h"

#include "services.h"

int start_wan_boot() { return not_built(); }

int start_wan_redial() { return not_built(); }

int start_wan(int redial) {
    (void)redial;
    return not_built();
}

void start_wan_done(const std::string& ifname) { (void)ifname; }
