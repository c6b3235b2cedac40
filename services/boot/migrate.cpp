// Settings migration. (placeholder until written)
#include "services.h"

int start_nvram() { return not_built(); }
