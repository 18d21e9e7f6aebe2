# What `cmake --install` (and so every package) puts where.
#
# Linux (GNUInstallDirs): the programs in bin; the updater's desktop entry and
# its icon in the hicolor theme at the sizes resources/icon holds; manual
# pages, those of kv-update and kv-pedal-sim made at build time by help2man
# from the built programs' --help and --version so they cannot drift from
# them; README.md, the copyright and the changelog in the package's doc
# folder.
#
# Windows: the two programs and a short readme side by side at the top, as
# the zip holds them.
#
# Targets are named, never their sources, so the rules follow the programs
# wherever their folders put them.

set(KV_PACKAGE_NAME kv-updater)
set(KV_PACKAGE_MAINTAINER "KV Series Updater Team <kv-updater@tarvo.example>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

if(WIN32)
  foreach(program kv-updater kv-update)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION .)
    endif()
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/packaging/README-windows.txt.in
                 ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)
  return()
endif()

include(GNUInstallDirs)
set(kv_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KV_PACKAGE_NAME})
set(kv_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${kv_out})

foreach(program kv-updater kv-update kv-pedal-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The desktop entry and its icon come with the dialog program only.
if(TARGET kv-updater)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kv-updater.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  foreach(size 16 32 48)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icon/icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME kv-updater.png)
  endforeach()
endif()

# Manual pages and the changelog go out compressed, reproducibly (no name or
# time in the gzip header), as Debian's tools expect.
find_program(KV_HELP2MAN help2man)
find_program(KV_GZIP gzip REQUIRED)
set(kv_man_pages)

function(kv_gzip_file source target)
  add_custom_command(
    OUTPUT ${target}
    COMMAND ${KV_GZIP} -9nc ${source} > ${target}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(kv_man_names_kv-update "update the firmware of a KV Series pedal from a terminal")
set(kv_man_names_kv-pedal-sim "a simulated KV Series pedal on a JACK server")
foreach(program kv-update kv-pedal-sim)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(NOT KV_HELP2MAN)
    message(WARNING "help2man not found: no manual page for ${program} (scripts/install-deps.sh installs it)")
    continue()
  endif()
  add_custom_command(
    OUTPUT ${kv_out}/${program}.1
    COMMAND ${KV_HELP2MAN} --no-info --section=1 "--name=${kv_man_names_${program}}"
            --output=${kv_out}/${program}.1 $<TARGET_FILE:${program}>
    DEPENDS ${program}
    COMMENT "Manual page of ${program} from its --help and --version"
    VERBATIM)
  kv_gzip_file(${kv_out}/${program}.1 ${kv_out}/${program}.1.gz)
  list(APPEND kv_man_pages ${kv_out}/${program}.1.gz)
endforeach()

# The dialog takes no options, so its page is written by hand.
if(TARGET kv-updater)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/kv-updater.1.in ${kv_out}/kv-updater.1 @ONLY)
  kv_gzip_file(${kv_out}/kv-updater.1 ${kv_out}/kv-updater.1.gz)
  list(APPEND kv_man_pages ${kv_out}/kv-updater.1.gz)
endif()

# The changelog's date is the configure time, or SOURCE_DATE_EPOCH when set.
string(TIMESTAMP KV_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${kv_out}/changelog @ONLY)
kv_gzip_file(${kv_out}/changelog ${kv_out}/changelog.gz)

add_custom_target(kv_install_files ALL DEPENDS ${kv_man_pages} ${kv_out}/changelog.gz)
install(FILES ${kv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${kv_out}/changelog.gz
        DESTINATION ${kv_docdir})
