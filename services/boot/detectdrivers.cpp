// Driver detection. (placeholder until written)
#include "services.h"

int start_detectdrivers() { return not_built(); }
int detect_ethernet_drivers() { return 0; }
