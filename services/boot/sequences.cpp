// Start and stop sequences. (placeholder until written)
#include "services.h"

int start_post_sysinit() { return not_built(); }
int start_init_start() { return not_built(); }
int start_init_stop() { return not_built(); }
int start_init_restart() { return not_built(); }
int start_init_user() { return not_built(); }
int start_radio_timer() { return not_built(); }
int start_process_monitor() { return not_built(); }
int start_notifier() { return not_built(); }
int start_watchdog() { return not_built(); }
