# The connection start, the DHCP client and its event script, and the link
# events of the built program on a simulated board (wan_core_scenario_test),
# and the DHCP road for real between namespaces: busybox udhcpc against
# dnsmasq as the ISP's server (wan_core_live, label live).
add_executable(wan_core_scenario_test ${CMAKE_CURRENT_LIST_DIR}/dhcpc_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/events_test.cpp ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp)
target_link_libraries(wan_core_scenario_test PRIVATE testkit GTest::gtest_main)
add_dependencies(wan_core_scenario_test service nvram_tool)
gtest_discover_tests(wan_core_scenario_test TEST_PREFIX "wan." DISCOVERY_MODE PRE_TEST)

# The shared checks and helpers in process.
add_executable(wan_core_unit_test ${CMAKE_CURRENT_LIST_DIR}/core_unit_test.cpp)
target_link_libraries(wan_core_unit_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(wan_core_unit_test service nvram_tool)
gtest_discover_tests(wan_core_unit_test TEST_PREFIX "wan." DISCOVERY_MODE PRE_TEST)

# Live, inside fresh namespaces (tests/ns-run, and a host-name namespace so
# that nothing the WAN sets reaches this machine's names).
add_executable(wan_core_live_test ${CMAKE_CURRENT_LIST_DIR}/core_live_test.cpp)
target_link_libraries(wan_core_live_test PRIVATE testkit GTest::gtest_main)
add_dependencies(wan_core_live_test service nvram_tool)
add_test(NAME wan_core_live
  COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run unshare --uts $<TARGET_FILE:wan_core_live_test>)
set_tests_properties(wan_core_live PROPERTIES LABELS live)
