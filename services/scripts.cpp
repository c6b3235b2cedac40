// User scripts: the script directories, the scripts stored in the store, and the services built on them. (placeholder until written)
#include "services.h"

int start_modules() { return not_built(); }
int start_modules_wait() { return not_built(); }
int start_wanup() { return not_built(); }
int start_run_rc_startup() { return not_built(); }
int start_run_rc_shutdown() { return not_built(); }
int start_run_rc_usb() { return not_built(); }
int start_wan_service() { return not_built(); }
int run_scripts_in_dir(const std::string&, const char*) { return 0; }
void run_scripts(const char*) {}
void write_rc_script(const char*) {}
