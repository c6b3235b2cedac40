// A fresh simulation folder selected as this test process's system: the
// seam and the store of the process both use it.  For tests that call the
// libraries directly rather than running the built programs.
#pragma once

#include <gtest/gtest.h>

#include "nvram.h"
#include "sys.h"
#include "testkit.h"

namespace testkit {

class InProcessSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        nvram_close();
        sys_select(sim.root());
    }
    void TearDown() override
    {
        nvram_close();
        sys_select("");
    }
    SimDir sim;
};

}  // namespace testkit
