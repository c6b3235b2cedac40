// IPv4 firewall build. (placeholder until written)
#include "services.h"

int start_firewall() { return not_built(); }
int stop_firewall() { return not_built(); }
