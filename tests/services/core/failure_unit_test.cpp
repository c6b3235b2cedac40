// An operation that cannot do its work ends through service_failed: it is
// abandoned with its stack unwound, a service_call() caller goes on, and
// the run's status is 1.
#include <gtest/gtest.h>

#include "inprocess.h"
#include "services.h"

namespace {

bool released = false;
bool reached = false;
bool went_on = false;

struct Held {
    ~Held() { released = true; }
};

int fails(int, char**) {
    Held lock;
    service_failed("test", "cannot go on\n");
    reached = true;
    return 0;
}

int calls_a_failing_routine(int argc, char** argv) {
    int inner = run_guarded(fails, argc, argv);
    went_on = inner == 1;
    return 0;
}

int succeeds(int, char**) { return 7; }

// The firewall cannot take its lock without a /tmp: its start fails.
int starts_the_firewall(int, char**) {
    int ret = service_call("firewall", "start");
    went_on = ret == -1 && service_run_failed();
    return 0;
}

class ServiceFailure : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        released = reached = went_on = false;
    }
};

TEST_F(ServiceFailure, TheOperationIsAbandonedAndItsStackUnwound) {
    char* argv[] = {nullptr};
    EXPECT_EQ(run_guarded(fails, 0, argv), 1);
    EXPECT_TRUE(released);
    EXPECT_FALSE(reached);
}

TEST_F(ServiceFailure, ACallerGoesOnAndTheRunEndsWithStatusOne) {
    char* argv[] = {nullptr};
    EXPECT_EQ(run_guarded(calls_a_failing_routine, 0, argv), 1);
    EXPECT_TRUE(went_on);
    went_on = false;
    EXPECT_EQ(run_guarded(starts_the_firewall, 0, argv), 1);
    EXPECT_TRUE(went_on);
    // A new run starts clean.
    EXPECT_EQ(run_guarded(succeeds, 0, argv), 7);
    EXPECT_FALSE(service_run_failed());
}

}  // namespace
