# The main window's list on the real widgets (offscreen): showing, sorting,
# selecting and removing in boxes of 50,000 and 100,000 items, and memory.
if(TARGET derur_ui)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(bench_mail_list ${CMAKE_CURRENT_SOURCE_DIR}/bench_mail_list.cpp)
  target_link_libraries(bench_mail_list PRIVATE derur_ui derur_platform_sim Qt6::Test)
  if(DERUR_TESTS)
    # A tiny box, once: the bench still runs; its times are not looked at.
    add_test(NAME bench_mail_list_smoke COMMAND bench_mail_list --items 200 --repeat 1)
    set_tests_properties(bench_mail_list_smoke PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()
