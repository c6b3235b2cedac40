# The switch, further bridges, bonding, tagging and hotplug.

# In process against a simulation folder: the switch matrix and per-VLAN
# lists, the bridges and their ports, bonding, tagging and hotplug, with
# hostile values in every name and list key.
add_executable(lan_bridges_unit_test ${CMAKE_CURRENT_LIST_DIR}/vlans_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/bridges_test.cpp)
target_link_libraries(lan_bridges_unit_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(lan_bridges_unit_test service nvram_tool)
gtest_discover_tests(lan_bridges_unit_test TEST_PREFIX "lan." DISCOVERY_MODE PRE_TEST)

# Live, inside fresh namespaces (tests/ns-run): the built program makes a
# bridge and its veth port for real, read back with ip and bridge.
add_executable(lan_bridges_live_test ${CMAKE_CURRENT_LIST_DIR}/bridges_live_test.cpp)
target_link_libraries(lan_bridges_live_test PRIVATE testkit GTest::gtest_main)
add_dependencies(lan_bridges_live_test service nvram_tool)
add_test(NAME lan_bridges_live
  COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:lan_bridges_live_test>)
set_tests_properties(lan_bridges_live PROPERTIES LABELS live)
