// Kernel tuning. (placeholder until written)
#include "services.h"

int start_sysctl_config() { return not_built(); }
int start_sysctl_cleanup() { return not_built(); }
int start_conntrack() { return not_built(); }
int start_loadfwmodules() { return not_built(); }
int start_hwmon() { return not_built(); }
void set_tcp_params() {}
