// Early device and filesystem set-up. (placeholder until written)
#include "services.h"

int start_devinit() { return not_built(); }
