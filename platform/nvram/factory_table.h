// The factory table as constant data, generated at build time from
// defaults.txt (see gen_defaults.cpp).  Used by load_defaults() and by the
// first fill of the live store.
#pragma once

struct FactoryEntry {
    const char* name;
    const char* value;
};

extern const FactoryEntry nvram_factory_table[];
extern const unsigned nvram_factory_count;
