# POP3 fetch of 2,000 messages from a private Dovecot: derur-tool check and
# exec against fetchmail and mpop. Needs root; run it with
# `ninja bench_pop3_fetch`.
if(TARGET derur_platform_qt)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_target(bench_pop3_fetch
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/pop3_fetch_bench.py
            --tool $<TARGET_FILE:derur-tool>
            --servers ${DERUR_SOURCE_ROOT}/tests/servers/test_servers.sh
    DEPENDS derur-tool
    USES_TERMINAL
    VERBATIM)
endif()
