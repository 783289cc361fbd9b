# The sample installation: the rule dictionary lx51us.rul compiled with
# ruletool from the text sources in install/, and the preference file that
# rulesmith looks for, both in ${CMAKE_BINARY_DIR}/data/install/.
set(LX_INSTALL_SRC ${CMAKE_CURRENT_LIST_DIR}/install)
set(LX_INSTALL_DIR ${CMAKE_BINARY_DIR}/data/install)
add_custom_command(
  OUTPUT ${LX_INSTALL_DIR}/lx51us.rul
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LX_INSTALL_DIR}
  COMMAND ruletool compile ${LX_INSTALL_SRC}/rules.txt ${LX_INSTALL_SRC}/classes.txt
          ${LX_INSTALL_DIR}/lx51us.rul
  DEPENDS ruletool ${LX_INSTALL_SRC}/rules.txt ${LX_INSTALL_SRC}/classes.txt
  COMMENT "Compiling the sample rule dictionary lx51us.rul"
  VERBATIM)
add_custom_command(
  OUTPUT ${LX_INSTALL_DIR}/lx51us.ini
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LX_INSTALL_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${LX_INSTALL_SRC}/lx51us.ini ${LX_INSTALL_DIR}/lx51us.ini
  DEPENDS ${LX_INSTALL_SRC}/lx51us.ini
  VERBATIM)
add_custom_target(sample_install ALL
  DEPENDS ${LX_INSTALL_DIR}/lx51us.rul ${LX_INSTALL_DIR}/lx51us.ini)
# Installed as the sample installation, with the text sources it is made of.
install(FILES ${LX_INSTALL_DIR}/lx51us.rul ${LX_INSTALL_DIR}/lx51us.ini
              ${LX_INSTALL_SRC}/rules.txt ${LX_INSTALL_SRC}/classes.txt
        DESTINATION ${LEX_DATA_DIR}/install)
