# The site survey and the older driver's radios.
#   survey_unit_test: the reply parser fed with built nl80211 replies, a
#     seeded run of mangled replies, and the older driver's radio set-up in
#     process against a simulation folder.
#   survey_scenario_test: the built program's site_survey on the simulated
#     board with nl80211 fixtures.
add_executable(survey_unit_test
  ${CMAKE_CURRENT_LIST_DIR}/survey_parse_test.cpp)
target_link_libraries(survey_unit_test PRIVATE services_lib testkit GTest::gtest_main)
add_dependencies(survey_unit_test service nvram_tool)
gtest_discover_tests(survey_unit_test TEST_PREFIX "survey." DISCOVERY_MODE PRE_TEST)
