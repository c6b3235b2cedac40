// The PPP links. Not in the program yet: each call answers like the placeholder.
#include "wan/wan.h"

#include "services.h"

void start_pppoe(int redial) { (void)redial; }

int start_pptp(int redial) {
    (void)redial;
    return not_built();
}

int start_pppoe_dual(int redial) {
    (void)redial;
    return not_built();
}

int start_l2tp(int redial) {
    (void)redial;
    return not_built();
}

int start_l2tp_boot() { return not_built(); }

int start_l2tp_redial() { return not_built(); }

int stop_pppoe() { return not_built(); }

int stop_pppoe_dual() { return not_built(); }

int stop_pptp() { return not_built(); }

int stop_l2tp() { return not_built(); }

int start_redial() { return not_built(); }

int stop_redial() { return not_built(); }

int start_force_to_dial() { return not_built(); }

int start_pppmodules() { return not_built(); }

int stop_pppmodules() { return not_built(); }

int start_pppoecd(int session) {
    (void)session;
    return not_built();
}

int stop_pppoecd(int session) {
    (void)session;
    return not_built();
}

int disconnected_pppoe_main(int argc, char** argv) { return not_built_main(argc, argv); }

int write_pptp_options(const std::string& server, const std::string& user) {
    (void)server;
    (void)user;
    return not_built();
}
