# JDBC source: a 1,000,000-row, 10-column H2 file database read through ReadData to an
# empty onSetData, beside the bridge's own Java loop over the same result with the same
# rendering and no JNI; and, with a PostgreSQL server, the peak memory of a JDBC read.
# Run: bench_jdbc_read [--rows=N] [--dir=PATH] (plus Google Benchmark flags).
if(benchmark_FOUND AND TARGET quillon_source_jdbc)
  find_file(JDBC_BENCH_H2_JAR h2.jar PATHS /usr/share/java NO_DEFAULT_PATH)
  find_file(JDBC_BENCH_PG_JAR postgresql.jar PATHS /usr/share/java NO_DEFAULT_PATH)
  if(JDBC_BENCH_H2_JAR)
    add_executable(bench_jdbc_read ${CMAKE_CURRENT_LIST_DIR}/jdbc_read_bench.cpp)
    target_link_libraries(bench_jdbc_read PRIVATE quillon_app benchmark::benchmark)
    target_compile_definitions(bench_jdbc_read PRIVATE
      JDBC_BENCH_JAR_DIR="${PROJECT_BINARY_DIR}/app"
      JDBC_BENCH_CLASSPATH="${JDBC_BENCH_H2_JAR}:${JDBC_BENCH_PG_JAR}")
    add_dependencies(bench_jdbc_read quillon_jdbc_bridge)
  endif()
endif()
