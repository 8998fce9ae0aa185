# Growth of mailbox loading and thread ordering with the number of items.
add_executable(bench_store ${CMAKE_CURRENT_SOURCE_DIR}/bench_store.cpp)
target_link_libraries(bench_store PRIVATE derur_store benchmark::benchmark)
