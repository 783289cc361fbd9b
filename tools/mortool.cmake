# mortool: list, check and create spelling dictionaries and learned-words
# files with wordmend's own reader and writer.
add_executable(mortool ${CMAKE_CURRENT_LIST_DIR}/mortool.cpp)
target_link_libraries(mortool PRIVATE wm_core)
install(TARGETS mortool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
