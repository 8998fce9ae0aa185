# Opening messages of 1 MB and 5 MB in the view window on its real widgets
# (offscreen), beside a bare text control given the same text.
if(TARGET derur_ui)
  add_executable(bench_view_window ${CMAKE_CURRENT_SOURCE_DIR}/bench_view_window.cpp)
  target_link_libraries(bench_view_window PRIVATE derur_ui derur_platform_sim)
  if(DERUR_TESTS)
    # Small messages, once: the bench still runs; its times are not looked at.
    add_test(NAME bench_view_window_smoke COMMAND bench_view_window --small 0.02 --large 0.1 --repeat 1)
    set_tests_properties(bench_view_window_smoke PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()
