// Factory defaults. (placeholder until written)
#include "services.h"

int start_defaults() { return not_built(); }
int start_restore_defaults() { return not_built(); }
