# ruletool: dump, compile and check compiled rule dictionaries with the
# pipeline's own builder, sorter and compiler.
add_executable(ruletool ${CMAKE_CURRENT_LIST_DIR}/ruletool.cpp)
target_link_libraries(ruletool PRIVATE rs_pipeline rs_util)
