# helptool: build, list, show and check help files with the help module's
# own reader and writer.
add_executable(helptool ${CMAKE_CURRENT_LIST_DIR}/helptool.cpp)
target_link_libraries(helptool PRIVATE rs_helpfile rs_util)
install(TARGETS helptool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
