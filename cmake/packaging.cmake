# Packages made by CPack from the install rules (cmake/install.cmake):
#   Linux:   cpack -G DEB  -> kv-updater_<version>_<arch>.deb, its dependencies
#            computed from the binaries by dpkg-shlibdeps
#   Windows: cpack -G ZIP  -> kv-updater-<version>-win64.zip with the two
#            programs and a readme
# run in the build folder.

set(CPACK_PACKAGE_NAME ${KV_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The KV Series updater authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the KV Series effects pedals")
set(CPACK_PACKAGE_CONTACT ${KV_PACKAGE_MAINTAINER})
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # One folder in the zip, so unpacking never scatters the programs.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KV_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The long description, under the summary line above.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "The KV Series effects pedals show up as a MIDI IN and a MIDI OUT port. The
updater identifies the pedal, erases its flash regions and writes the four
firmware images built into the program, in MIDI System Exclusive messages.
.
This package holds kv-updater, the updater dialog; kv-update, the same
update from a terminal, with a built-in simulated pedal for trying it out;
and kv-pedal-sim, a simulated pedal on a JACK server. The programs reach
the pedal through ALSA rawmidi devices and JACK ports.")
endif()

include(CPack)

# The zip checked from outside: made by cpack, opened, and each program's
# imports read with objdump (scripts/check-windows-zip.sh).
if(WIN32 AND KV_TESTS)
  add_test(NAME windows_zip
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-windows-zip.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND} ${CMAKE_OBJDUMP})
  set_tests_properties(windows_zip PROPERTIES TIMEOUT 300)
endif()
