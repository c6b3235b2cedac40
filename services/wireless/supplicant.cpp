// The station file. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

int write_supplicant_config(const std::string& ifname, bool adhoc) {
    (void)ifname;
    (void)adhoc;
    return not_built();
}

int supplicant_main(int argc, char** argv) { return not_built_main(argc, argv); }
