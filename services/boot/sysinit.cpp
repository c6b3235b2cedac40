// Board initialisation. (placeholder until written)
#include "services.h"

int start_sysinit() { return not_built(); }
