# The service qos and its shaping rules.

# Unit: write_shaping_rules in the test process against a simulation
# folder, the rules read from the run.
add_executable(qos_shaping_test shaping_test.cpp)
target_link_libraries(qos_shaping_test PRIVATE services_lib testkit GTest::gtest_main)
gtest_discover_tests(qos_shaping_test TEST_PREFIX "qos." DISCOVERY_MODE PRE_TEST)

# Scenarios: "service qos start|stop" and the firewall build in a fresh
# simulation folder per run; the early returns, the modes, the stop, the
# firewall lock.
add_executable(qos_service_test service_test.cpp)
target_link_libraries(qos_service_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(qos_service_test service nvram_tool)
gtest_discover_tests(qos_service_test TEST_PREFIX "qos." DISCOVERY_MODE PRE_TEST)
