// IPv6 firewall. (placeholder until written)
#include "services.h"

int start_firewall6() { return not_built(); }
int stop_firewall6() { return not_built(); }
