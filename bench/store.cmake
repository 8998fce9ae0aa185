# Growth of mailbox loading and thread ordering with the number of items.
add_executable(bench_store ${CMAKE_CURRENT_SOURCE_DIR}/bench_store.cpp)
target_link_libraries(bench_store PRIVATE derur_store benchmark::benchmark)

# Resident memory of a loaded 100,000-item box against its file size.
add_executable(bench_store_memory ${CMAKE_CURRENT_SOURCE_DIR}/bench_store_memory.cpp)
target_link_libraries(bench_store_memory PRIVATE derur_store)
