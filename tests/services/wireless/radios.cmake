# The radios' bring-up and tear-down, their configuration, the daemons'
# start and supervision, the mesh parameters and the radio switch: the
# built `service` on a copy of the simulated board (two ath9k cards), and
# the channel-type table in process.
add_executable(radios_test radios_scenario_test.cpp radios_supervise_test.cpp radios_unit_test.cpp)
target_link_libraries(radios_test PRIVATE services_lib testkit GTest::gtest_main)
target_compile_definitions(radios_test PRIVATE SIM_BOARD="${CMAKE_SOURCE_DIR}/sim/board")
add_dependencies(radios_test service nvram_tool)
gtest_discover_tests(radios_test TEST_PREFIX "radios." DISCOVERY_MODE PRE_TEST)
