# Record delivery: the per-record cost every source pays.
if(benchmark_FOUND)
  add_executable(bench_reader_delivery ${CMAKE_CURRENT_LIST_DIR}/reader_delivery_bench.cpp)
  target_link_libraries(bench_reader_delivery PRIVATE quillon_reader benchmark::benchmark)
endif()
