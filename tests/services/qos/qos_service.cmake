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

# Live, inside fresh namespaces (tests/ns-run): two LAN clients in classes of
# different priority send through the router's shaped WAN port at once
# (iperf3); the class filters of both families and the rules load for real.
add_executable(qos_service_live_test live_test.cpp)
target_include_directories(qos_service_live_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/services/firewall)
target_link_libraries(qos_service_live_test PRIVATE testkit GTest::gtest_main)
add_dependencies(qos_service_live_test service nvram_tool)
add_test(NAME qos_service_live COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:qos_service_live_test>)
set_tests_properties(qos_service_live PROPERTIES LABELS live)
