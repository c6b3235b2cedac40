// The heartbeat login. Not in the program yet: each call answers like the placeholder.
#include "wan/wan.h"

#include "services.h"

int start_heartbeat_boot() { return not_built(); }

int start_heartbeat_redial() { return not_built(); }

int stop_heartbeat() { return not_built(); }

int stop_heartbeat_boot() { return not_built(); }

int stop_heartbeat_redial() { return not_built(); }
