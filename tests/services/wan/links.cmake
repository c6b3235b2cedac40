# The PPP links, routes and policy routing, the heartbeat and the 6in4
# tunnel: in process against a simulation folder (wan_links_test), and
# their files and commands judged by the real pppd, xl2tpd and ip in
# namespaces of their own (wan_links_peers, label live).
add_executable(wan_links_test ${CMAKE_CURRENT_LIST_DIR}/ppp_test.cpp ${CMAKE_CURRENT_LIST_DIR}/routes_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/tunnel_test.cpp ${CMAKE_CURRENT_LIST_DIR}/heartbeat_test.cpp)
target_link_libraries(wan_links_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(wan_links_test service nvram_tool)
gtest_discover_tests(wan_links_test TEST_PREFIX "wan." DISCOVERY_MODE PRE_TEST)

add_executable(wan_links_peer_test ${CMAKE_CURRENT_LIST_DIR}/links_peer_test.cpp)
target_link_libraries(wan_links_peer_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(wan_links_peer_test service nvram_tool)
add_test(NAME wan_links_peers COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:wan_links_peer_test>)
set_tests_properties(wan_links_peers PROPERTIES LABELS live)
