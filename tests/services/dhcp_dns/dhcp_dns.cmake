# dnsmasq and the hosts file, the IPv6 daemons and the DHCP forwarder: the
# built program on the board of sim/board (dhcp_dns_scenario_test); every
# generated file judged by its real daemon (dhcp_dns_peer, in namespaces of
# its own); dnsmasq serving a LAN client for real (dhcp_dns_live).
add_executable(dhcp_dns_scenario_test ${CMAKE_CURRENT_LIST_DIR}/scenario_test.cpp)
target_link_libraries(dhcp_dns_scenario_test PRIVATE testkit GTest::gtest_main)
target_compile_definitions(dhcp_dns_scenario_test PRIVATE SIM_BOARD="${CMAKE_SOURCE_DIR}/sim/board")
add_dependencies(dhcp_dns_scenario_test service nvram_tool)
gtest_discover_tests(dhcp_dns_scenario_test TEST_PREFIX "dhcp_dns." DISCOVERY_MODE PRE_TEST)

add_executable(dhcp_dns_unit_test ${CMAKE_CURRENT_LIST_DIR}/hosts_test.cpp)
target_link_libraries(dhcp_dns_unit_test PRIVATE services_lib testkit GTest::gtest_main)
gtest_discover_tests(dhcp_dns_unit_test TEST_PREFIX "dhcp_dns." DISCOVERY_MODE PRE_TEST)

add_executable(dhcp_dns_peer_test ${CMAKE_CURRENT_LIST_DIR}/peer_test.cpp)
target_link_libraries(dhcp_dns_peer_test PRIVATE testkit GTest::gtest_main)
target_compile_definitions(dhcp_dns_peer_test PRIVATE SIM_BOARD="${CMAKE_SOURCE_DIR}/sim/board")
add_dependencies(dhcp_dns_peer_test service nvram_tool)
add_test(NAME dhcp_dns_peer COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:dhcp_dns_peer_test>)
set_tests_properties(dhcp_dns_peer PROPERTIES LABELS live)

add_executable(dhcp_dns_live_test ${CMAKE_CURRENT_LIST_DIR}/live_test.cpp)
target_link_libraries(dhcp_dns_live_test PRIVATE testkit GTest::gtest_main)
add_dependencies(dhcp_dns_live_test service nvram_tool)
add_test(NAME dhcp_dns_live COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:dhcp_dns_live_test>)
set_tests_properties(dhcp_dns_live PROPERTIES LABELS live)
