# Excel and XML sources: a 1,000,000 x 10 .xlsx, a 65,535 x 10 .xls and a 1,000,000-record
# XML file (all made by bench/gen_workbook.py) read to an empty onSetData; records/s and
# peak RSS.
if(benchmark_FOUND AND TARGET quillon_source_excel AND TARGET quillon_source_xml)
  add_executable(bench_sheet_xml_read ${CMAKE_CURRENT_LIST_DIR}/sheet_xml_read_bench.cpp)
  target_link_libraries(bench_sheet_xml_read PRIVATE quillon_app quillon_source_excel quillon_source_xml benchmark::benchmark)
  target_compile_definitions(bench_sheet_xml_read PRIVATE QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
