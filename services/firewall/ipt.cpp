// placeholder until written
#include "firewall.h"
