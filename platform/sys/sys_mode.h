// Which backend the seam chose: for the store and tools only.
//
// The program above the seam never asks which mode it is in; what differs
// between the modes is the backend's business (sys.h).  These two calls
// remain for the seam's own tests, the host tool tools/simreport and, until
// it keys its environment by sys_path() and commits through sys_detached(),
// the store (platform/nvram/store.cpp).  scripts/check-includes reports any
// other file that includes this header.
#pragma once

#include <string>

// True when the simulation backend is chosen.
bool sys_simulated();
// The simulation folder ("" with the live backend).
const std::string& sys_sim_root();
