# Mail, RSS and socket sources: message parsing to record values, feed items, and TCP
# lines through ReadData; each reports records per second and the peak memory.
if(benchmark_FOUND AND TARGET quillon_source_mail)
  add_executable(bench_mail_parse ${CMAKE_CURRENT_LIST_DIR}/mail_parse_bench.cpp)
  target_link_libraries(bench_mail_parse PRIVATE quillon_source_mail benchmark::benchmark)
endif()
if(benchmark_FOUND AND TARGET quillon_source_rss)
  add_executable(bench_rss_feed ${CMAKE_CURRENT_LIST_DIR}/rss_feed_bench.cpp)
  target_link_libraries(bench_rss_feed PRIVATE quillon_source_rss benchmark::benchmark)
endif()
if(benchmark_FOUND AND TARGET quillon_source_socket)
  add_executable(bench_socket_read ${CMAKE_CURRENT_LIST_DIR}/socket_read_bench.cpp)
  target_link_libraries(bench_socket_read PRIVATE quillon_source_socket benchmark::benchmark)
endif()
