# ODBC source: a 1,000,000-row, 10-column SQLite table read through ReadData to an empty
# onSetData, beside a minimal C loop over SQLFetch with the same bindings.
# Run: bench_odbc_read [--rows=N] [--db=PATH] (plus Google Benchmark flags).
find_path(ODBC_BENCH_INCLUDE_DIR sql.h)
find_library(ODBC_BENCH_LIBRARY odbc)
if(benchmark_FOUND AND ODBC_BENCH_INCLUDE_DIR AND ODBC_BENCH_LIBRARY)
  add_executable(bench_odbc_read ${CMAKE_CURRENT_LIST_DIR}/odbc_read_bench.cpp)
  target_include_directories(bench_odbc_read PRIVATE ${ODBC_BENCH_INCLUDE_DIR})
  target_link_libraries(bench_odbc_read PRIVATE quillon_app ${ODBC_BENCH_LIBRARY}
                        benchmark::benchmark)
endif()
