# The physical limit of the ODBC export path: block fetch of every column as text into a
# buffered CSV file (scripts/bench builds the same source with cc when this is off).
find_path(ODBC_INCLUDE_DIR sql.h)
find_library(ODBC_LIBRARY odbc)
if(ODBC_INCLUDE_DIR AND ODBC_LIBRARY)
  add_executable(raw_block_fetch ${CMAKE_CURRENT_LIST_DIR}/raw_block_fetch.c)
  target_include_directories(raw_block_fetch PRIVATE ${ODBC_INCLUDE_DIR})
  target_link_libraries(raw_block_fetch PRIVATE ${ODBC_LIBRARY})
  target_compile_options(raw_block_fetch PRIVATE -Wall -Wextra)
endif()
