# The site survey and the older driver's radios.
#   survey_unit_test: the reply parser fed with built nl80211 replies, the
#     older driver's scan records, a seeded run of mangled replies and
#     records, and the older driver's radio set-up in process against a
#     simulation folder.
#   survey_scenario_test: the built program's site_survey on the simulated
#     board with nl80211 fixtures.
#   survey_wiphy_test: the seam's live radio reader.
add_executable(survey_unit_test
  ${CMAKE_CURRENT_LIST_DIR}/survey_parse_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/survey_mangle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/survey_legacy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_scan_test.cpp)
target_link_libraries(survey_unit_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(survey_unit_test service nvram_tool)
gtest_discover_tests(survey_unit_test TEST_PREFIX "survey." DISCOVERY_MODE PRE_TEST)

add_executable(survey_scenario_test ${CMAKE_CURRENT_LIST_DIR}/survey_sim_test.cpp)
target_link_libraries(survey_scenario_test PRIVATE services_lib testkit GTest::gtest_main)
target_compile_definitions(survey_scenario_test PRIVATE SIM_BOARD="${CMAKE_SOURCE_DIR}/sim/board")
add_dependencies(survey_scenario_test service nvram_tool)
gtest_discover_tests(survey_scenario_test TEST_PREFIX "survey." DISCOVERY_MODE PRE_TEST)

# The live radio reader of the seam with built GET_WIPHY replies.
add_executable(survey_wiphy_test ${CMAKE_CURRENT_LIST_DIR}/survey_wiphy_test.cpp)
target_link_libraries(survey_wiphy_test PRIVATE kxsys GTest::gtest_main)
gtest_discover_tests(survey_wiphy_test TEST_PREFIX "survey." DISCOVERY_MODE PRE_TEST)

# A short libFuzzer run of the parser (clang, address and undefined-behaviour
# sanitizers), seconds only; skipped where clang cannot build fuzzers and in
# cross builds (it builds for the host).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME survey.fuzz
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/survey_fuzz_run ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/survey_fuzz 3)
  set_tests_properties(survey.fuzz PROPERTIES SKIP_RETURN_CODE 77 LABELS fuzz)
endif()

# The live radio seam on this machine's kernel (no radio here), in namespaces
# of its own.
add_executable(survey_nl80211_live_test ${CMAKE_CURRENT_LIST_DIR}/survey_nl80211_live_test.cpp)
target_link_libraries(survey_nl80211_live_test PRIVATE kxsys GTest::gtest_main)
add_test(NAME survey.nl80211_live
  COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:survey_nl80211_live_test>)
set_tests_properties(survey.nl80211_live PROPERTIES LABELS live)

# The older driver's private request of the seam on this machine's kernel,
# in namespaces of its own.
add_executable(survey_wext_live_test ${CMAKE_CURRENT_LIST_DIR}/survey_wext_live_test.cpp)
target_link_libraries(survey_wext_live_test PRIVATE kxsys GTest::gtest_main)
add_test(NAME survey.wext_live
  COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:survey_wext_live_test>)
set_tests_properties(survey.wext_live PROPERTIES LABELS live)
