# The LAN bridge: the MAC helpers and the board lists in process
# (lan_unit_test), the built program's start and stop on a simulated board
# (lan_scenario_test), and both on a real kernel in namespaces of their own
# (lan_live, label live).
add_executable(lan_unit_test ${CMAKE_CURRENT_LIST_DIR}/mac_test.cpp)
target_link_libraries(lan_unit_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(lan_unit_test service nvram_tool)
gtest_discover_tests(lan_unit_test TEST_PREFIX "lan." DISCOVERY_MODE PRE_TEST)

add_executable(lan_scenario_test ${CMAKE_CURRENT_LIST_DIR}/lan_test.cpp)
target_link_libraries(lan_scenario_test PRIVATE testkit GTest::gtest_main)
add_dependencies(lan_scenario_test service nvram_tool)
gtest_discover_tests(lan_scenario_test TEST_PREFIX "lan." DISCOVERY_MODE PRE_TEST)

add_executable(lan_live_test ${CMAKE_CURRENT_LIST_DIR}/live_test.cpp)
target_link_libraries(lan_live_test PRIVATE testkit GTest::gtest_main)
add_dependencies(lan_live_test service nvram_tool)
add_test(NAME lan_live COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:lan_live_test>)
set_tests_properties(lan_live PROPERTIES LABELS live)
