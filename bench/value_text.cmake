# Driver texts of doubles and time stamps turned into the written form: ns per value.
if(benchmark_FOUND)
  add_executable(bench_value_text ${CMAKE_CURRENT_LIST_DIR}/value_text_bench.cpp)
  target_link_libraries(bench_value_text PRIVATE quillon_util benchmark::benchmark)
endif()
