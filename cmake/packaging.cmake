# The Debian package: `cpack -G DEB` in the build folder packs what
# `cmake --install` installs, below /usr.  Its dependencies are not listed
# here: dpkg-shlibdeps reads them from the shared libraries the programs
# link, so a build against other library versions gets the right ones.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lexavo-maint)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lexavo maintenance programs <lexavo-maint@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maintenance programs for the Lexavo checker's spelling and rule dictionaries")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"wordmend adds word lists and learned words to the spelling dictionary
lx51en.mor, or extracts the user-added words from it. rulesmith is a
full-screen editor for the compiled grammar rule dictionary lx51us.rul.
mortool, ruletool and helptool look into, check and make the spelling
dictionary, the rule dictionary and the help file from the command line.
A sample installation is in /usr/share/lexavo-maint.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
