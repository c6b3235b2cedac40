// Routes and policy routing. Not in the program yet: each call answers like the placeholder.
#include "wan/wan.h"

#include "services.h"

int start_set_routes() { return not_built(); }

void apply_policy_rules(const std::string& action, const std::string& list) {
    (void)action;
    (void)list;
}

int start_duallink() { return not_built(); }

void flush_policy_table10() {}
