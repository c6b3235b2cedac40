// resetbutton: the daemon that watches the reset button.
#include "daemons/daemons.h"
#include "services.h"

int start_resetbutton() { return log_eval_va("resetbutton"); }

int stop_resetbutton() {
    stop_daemon("resetbutton", "daemon");
    return 0;
}
