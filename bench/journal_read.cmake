# EventLog source: a 500,000-entry journal read newest first to an empty onSetData,
# beside libsystemd stepping back and fetching the same fields on its own.
if(benchmark_FOUND AND TARGET quillon_source_journal)
  add_executable(bench_journal_read ${CMAKE_CURRENT_LIST_DIR}/journal_read_bench.cpp)
  target_link_libraries(bench_journal_read PRIVATE quillon_app quillon_source_journal benchmark::benchmark)
  # The program replaces operator new and delete (malloc and free) to count allocations;
  # GCC 12 takes the inlined pair for a mismatch.
  target_compile_options(bench_journal_read PRIVATE -Wno-mismatched-new-delete)
endif()
