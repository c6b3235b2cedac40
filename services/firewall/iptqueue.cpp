// iptqueue: the user-space packet queue daemon.
#include "firewall/firewall.h"
#include "services.h"

int start_iptqueue() {
    if (nvram_invmatchi("iptqueue_enable", 0)) return log_eval_va("iptqueue");
    return 0;
}

int stop_iptqueue() {
    stop_daemon("iptqueue", "daemon");
    return 0;
}
