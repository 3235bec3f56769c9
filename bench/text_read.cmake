# Text source: a 1 GiB delimited file read to an empty onSetData, beside wc and cut.
if(benchmark_FOUND)
  add_executable(bench_text_read ${CMAKE_CURRENT_LIST_DIR}/text_read_bench.cpp)
  target_link_libraries(bench_text_read PRIVATE quillon_app benchmark::benchmark)
endif()
