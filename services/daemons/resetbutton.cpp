// resetbutton: the daemon that watches the reset button (its stop is a row
// of daemon_stops, daemons.h).
#include "daemons/daemons.h"
#include "services.h"

int start_resetbutton() { return log_eval_va("resetbutton"); }
