# Sample spelling dictionary: data/spell/lx51en.txt becomes lx51en.mor and
# data/spell/learned.txt becomes lx51en.usr in <build>/data/spell, both made
# by mortool.  data/spell/mywords.txt is a word list to add with wordmend.
set(spell_src ${CMAKE_CURRENT_LIST_DIR}/spell)
set(spell_out ${CMAKE_CURRENT_BINARY_DIR}/spell)
add_custom_command(
  OUTPUT ${spell_out}/lx51en.mor ${spell_out}/lx51en.usr ${spell_out}/mywords.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${spell_out}
  COMMAND ${CMAKE_COMMAND} -E remove -f ${spell_out}/lx51en.mor
  COMMAND mortool create ${spell_src}/lx51en.txt ${spell_out}/lx51en.mor
  COMMAND mortool mkusr ${spell_src}/learned.txt ${spell_out}/lx51en.usr
  COMMAND ${CMAKE_COMMAND} -E copy ${spell_src}/mywords.txt ${spell_out}/mywords.txt
  DEPENDS mortool ${spell_src}/lx51en.txt ${spell_src}/learned.txt ${spell_src}/mywords.txt
  COMMENT "Building the sample spelling dictionary lx51en.mor"
  VERBATIM)
add_custom_target(spell_data ALL DEPENDS ${spell_out}/lx51en.mor ${spell_out}/lx51en.usr ${spell_out}/mywords.txt)
# Installed as the spelling sample, with the text sources it is made of.
install(FILES ${spell_out}/lx51en.mor ${spell_out}/lx51en.usr ${spell_out}/mywords.txt
              ${spell_src}/lx51en.txt ${spell_src}/learned.txt
        DESTINATION ${LEX_DATA_DIR}/spell)
