# Native PostgreSQL source: COPY rows of the bench table decoded and converted into a
# record, the per-row work of the COPY path without the server.
# Run: bench_copy_decode [--copy-data=FILE] (a file from psql "\copy (select * from bench)
# to FILE csv"; without it, rows of the same shape are made up).
if(benchmark_FOUND AND TARGET quillon_source_native)
  add_executable(bench_copy_decode ${CMAKE_CURRENT_LIST_DIR}/copy_decode_bench.cpp)
  target_link_libraries(bench_copy_decode PRIVATE quillon_source_native benchmark::benchmark)
endif()
