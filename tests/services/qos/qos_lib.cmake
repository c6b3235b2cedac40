# The QoS library and its batches in the test process against a simulation
# folder (qos_lib_test.cpp), and live in fresh namespaces: the start of the
# built program on a veth WAN device, its class tree, filters and mangle
# chains read back, batched and rule by rule (qos_live_test.cpp).
add_executable(qos_lib_test qos_lib_test.cpp)
target_link_libraries(qos_lib_test PRIVATE services_lib testkit GTest::gtest_main)
gtest_discover_tests(qos_lib_test TEST_PREFIX "qos." DISCOVERY_MODE PRE_TEST)

add_executable(qos_live_test qos_live_test.cpp)
target_link_libraries(qos_live_test PRIVATE testkit GTest::gtest_main)
add_dependencies(qos_live_test service nvram_tool)
add_test(NAME qos_lib_live COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:qos_live_test>)
set_tests_properties(qos_lib_live PROPERTIES LABELS live)
