# The hostapd and wpa_supplicant files.

# In process against a simulation folder: the radio's head, every security
# mode of a BSS and of a station, the MAC filter files, the daemons' start,
# and hostile values in every key the writers read.
add_executable(wireless_files_test ${CMAKE_CURRENT_LIST_DIR}/files_hostapd_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/files_hostile_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/files_supplicant_test.cpp)
target_link_libraries(wireless_files_test PRIVATE services_lib testkit GTest::gtest_main)
target_compile_definitions(wireless_files_test PRIVATE SIM_BOARD_DIR="${CMAKE_SOURCE_DIR}/sim/board"
                           CASES_DIR="${CMAKE_CURRENT_LIST_DIR}/files_cases")
add_dependencies(wireless_files_test service nvram_tool)
gtest_discover_tests(wireless_files_test TEST_PREFIX "files." DISCOVERY_MODE PRE_TEST)

# Live, inside fresh namespaces (tests/ns-run): every scenario's file, and
# the files of hostile values, read by the real hostapd and wpa_supplicant
# (Debian), which must stop at the missing radio, never at a line.
add_executable(wireless_files_live_test ${CMAKE_CURRENT_LIST_DIR}/files_live_test.cpp)
target_link_libraries(wireless_files_live_test PRIVATE services_lib testkit GTest::gtest_main)
target_compile_definitions(wireless_files_live_test PRIVATE SIM_BOARD_DIR="${CMAKE_SOURCE_DIR}/sim/board")
add_test(NAME wireless_files_live
  COMMAND ${CMAKE_SOURCE_DIR}/tests/ns-run $<TARGET_FILE:wireless_files_live_test>)
set_tests_properties(wireless_files_live PROPERTIES LABELS live)
