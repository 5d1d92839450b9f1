# What the build does differently for Windows: the Windows headers' settings, the Qt that a cross
# build's window is made with, and Wine to run the test programs of a cross build.

# Windows 7 and later, without the headers' min and max macros and their rarely used parts.
if(WIN32)
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# A cross build's programs run under Wine, in a Wine prefix of the build's own that the first run
# makes (see wine-run.in). CMake puts the emulator before every test and test discovery.
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KESTRAWIN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(KESTRAWIN_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine
               NO_CMAKE_FIND_ROOT_PATH)
  if(KESTRAWIN_WINE AND KESTRAWIN_WINESERVER)
    set(KESTRAWIN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE @ONLY)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  elseif(KESTRAWIN_TESTS)
    message(FATAL_ERROR "The Windows tests run under Wine, which is not installed: "
                        "apt-get install wine64, or configure with -DKESTRAWIN_TESTS=OFF")
  endif()
endif()

# A cross build's window is made with the static Qt for Windows that scripts/windows-qt builds from
# Debian's source into the machine's cache; Debian's own Qt gives the host tools (moc, uic, rcc).
if(WIN32 AND CMAKE_CROSSCOMPILING AND KESTRAWIN_WITH_QT)
  if(NOT KESTRAWIN_WINDOWS_QT)
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-qt --prefix
                    OUTPUT_VARIABLE found RESULT_VARIABLE missing ERROR_VARIABLE why
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(missing)
      message(FATAL_ERROR "${why}The window for Windows needs Qt for MinGW-w64: run "
                          "bash scripts/windows-qt, or configure with -DKESTRAWIN_WITH_QT=OFF")
    endif()
    set(KESTRAWIN_WINDOWS_QT ${found} CACHE PATH "Qt for Windows (scripts/windows-qt)")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${KESTRAWIN_WINDOWS_QT})
  set(QT_HOST_PATH /usr CACHE PATH "Qt of this machine, for its tools")
endif()
