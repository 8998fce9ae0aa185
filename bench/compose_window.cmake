# Typing into a compose window holding 1 MB of text on its real widgets
# (offscreen), beside a bare text control, and the time to store the text.
if(TARGET derur_ui)
  add_executable(bench_compose_window ${CMAKE_CURRENT_SOURCE_DIR}/bench_compose_window.cpp)
  target_link_libraries(bench_compose_window PRIVATE derur_ui derur_platform_sim)
  if(DERUR_TESTS)
    # A small text, a few keys: the bench still runs; its times are not looked at.
    add_test(NAME bench_compose_window_smoke COMMAND bench_compose_window --mb 0.02 --keys 5)
    set_tests_properties(bench_compose_window_smoke PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()
