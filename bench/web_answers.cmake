# Web-service answers read from memory: a SalesForce query page of 2,000 records x 20
# fields and a BrightPearl answer of 500 orders x 3 rows, turned into records.
if(benchmark_FOUND AND TARGET quillon_source_web)
  add_executable(bench_web_answers ${CMAKE_CURRENT_LIST_DIR}/web_answers_bench.cpp)
  target_link_libraries(bench_web_answers PRIVATE quillon_source_web benchmark::benchmark)
endif()
