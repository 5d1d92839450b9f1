# Install rules: `cmake --install BUILD [--prefix PREFIX]`, and the Debian package, which runs them
# with DESTDIR. The program file keeps its name Kestrawin (the application title comes from it) in
# a private folder, lib/kestrawin/, beside the marker that tells it it was installed; the launcher
# bin/kestrawin leads to it. The help page and its pictures go to share/kestrawin/, with the desktop
# entry, the icons, the AppStream metadata, the manual page and the documentation in their usual
# places. Every folder is relative to the prefix, so a prefix given at install time works as well.
# A Windows copy is portable: the program file with the help page and its pictures, the README
# and the licence in one folder, which keeps the settings file beside the program wherever it is
# unpacked.
if(WIN32)
  if(TARGET Kestrawin)
    install(TARGETS Kestrawin RUNTIME DESTINATION .)
    install(FILES docs/help.html ${kestrawin_help_pictures} README.md LICENSE DESTINATION .)
  endif()
  return()
endif()
if(NOT UNIX)
  return()
endif()

include(GNUInstallDirs)
# Documentation goes under the package's name, unless the one who configures says otherwise.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrawin")
endif()
set(KESTRAWIN_INSTALL_PROGRAMDIR "lib/kestrawin" CACHE PATH
    "Private folder of the program file, relative to the prefix")
set(kestrawin_app_id org.kestrawin.Kestrawin)
set(kestrawin_datadir "${CMAKE_INSTALL_DATADIR}/kestrawin")

# The program finds its installed data from its own folder.
file(RELATIVE_PATH kestrawin_data_from_program "/prefix/${KESTRAWIN_INSTALL_PROGRAMDIR}"
     "/prefix/${kestrawin_datadir}")
target_compile_definitions(kestrawin_platform PRIVATE
  KESTRAWIN_DATA_FROM_PROGRAM="${kestrawin_data_from_program}/")

if(NOT TARGET Kestrawin)
  return()
endif()

install(TARGETS Kestrawin RUNTIME DESTINATION ${KESTRAWIN_INSTALL_PROGRAMDIR})
install(FILES data/Kestrawin.installed DESTINATION ${KESTRAWIN_INSTALL_PROGRAMDIR})

file(RELATIVE_PATH kestrawin_launcher_target "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${KESTRAWIN_INSTALL_PROGRAMDIR}/Kestrawin")
install(CODE "
  set(launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kestrawin\")
  message(STATUS \"Installing: \${launcher}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${kestrawin_launcher_target}\" \"\${launcher}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${launcher}\")
")

install(FILES docs/help.html ${kestrawin_help_pictures} DESTINATION ${kestrawin_datadir})
install(FILES data/${kestrawin_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${kestrawin_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/${kestrawin_app_id}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES data/icons/${size}/${kestrawin_app_id}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES data/kestrawin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
