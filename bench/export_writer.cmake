# The export writer: lines per second in both output encodings.
if(benchmark_FOUND)
  add_executable(bench_export_writer ${CMAKE_CURRENT_LIST_DIR}/export_writer_bench.cpp)
  target_link_libraries(bench_export_writer PRIVATE quillon_app benchmark::benchmark)
endif()
