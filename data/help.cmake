# The sample installation's help file: data/install/help.txt compiled by
# helptool into lx51us.hlp beside the sample rule dictionary, in
# ${CMAKE_BINARY_DIR}/data/install/, where rulesmith looks for it.
set(LX_HELP_SRC ${CMAKE_CURRENT_LIST_DIR}/install/help.txt)
set(LX_HELP_FILE ${CMAKE_BINARY_DIR}/data/install/lx51us.hlp)
if(TARGET helptool)
  add_custom_command(
    OUTPUT ${LX_HELP_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data/install
    COMMAND helptool build ${LX_HELP_SRC} ${LX_HELP_FILE}
    DEPENDS helptool ${LX_HELP_SRC}
    COMMENT "Compiling the sample help file lx51us.hlp"
    VERBATIM)
  add_custom_target(sample_help ALL DEPENDS ${LX_HELP_FILE})
endif()
if(TARGET helptool)
  install(FILES ${LX_HELP_FILE} ${LX_HELP_SRC} DESTINATION ${LEX_DATA_DIR}/install)
endif()
