# ruletool: dump, compile and check compiled rule dictionaries with the
# pipeline's own builder, sorter and compiler; check and merge ASCII rule
# files with the session's own checks and rule store.
add_executable(ruletool ${CMAKE_CURRENT_LIST_DIR}/ruletool.cpp ${CMAKE_CURRENT_LIST_DIR}/ruletool_rules.cpp)
target_link_libraries(ruletool PRIVATE rs_session rs_pipeline rs_util)
install(TARGETS ruletool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
