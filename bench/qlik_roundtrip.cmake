# Writes and reads back a 1,000,000-record, 8-field QVD and QVX file; prints records per
# second and the peak memory of each step. Run: bench_qlik_roundtrip [records] [directory]
add_executable(bench_qlik_roundtrip ${CMAKE_CURRENT_LIST_DIR}/qlik_roundtrip.cpp)
target_link_libraries(bench_qlik_roundtrip PRIVATE quillon_options quillon_app)
