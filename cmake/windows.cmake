# What the build does differently for Windows: the Windows headers' settings, Wine to run the
# test programs of a cross build, and the parts that are not yet built for Windows.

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

# Not yet on Windows. These rest on the file layer (files, folders, the text reader and writer,
# the INI file, the system-call seam), which has no Windows implementation yet; until it has one
# they stay out of the Windows build, and so does everything built only on them: kestrawin-run,
# the settings, and the tests of runs, rewrites, the settings and the tool. Paths are relative to
# the source folder; a folder stands for every file in it.
set(KESTRAWIN_WINDOWS_LATER
    src/platform/aside_file.cpp
    src/platform/folder_enum.cpp
    src/platform/ini_profile.cpp
    src/platform/open_error.cpp
    src/platform/program_copy.cpp
    src/platform/text_reader.cpp
    src/settings
    tools
    bench/corpus_gen.cpp
    bench/engine_bench.cpp
    tests/platform/aside_file_test.cpp
    tests/platform/file_ops_test.cpp
    tests/platform/folder_test.cpp
    tests/platform/folder_enum_test.cpp
    tests/platform/ini_profile_test.cpp
    tests/platform/text_reader_test.cpp
    tests/engine/held_report_test.cpp
    tests/engine/link_test.cpp
    tests/engine/read_ahead_test.cpp
    tests/engine/rewrite_test.cpp
    tests/engine/run_test.cpp
    tests/hostile/content_test.cpp
    tests/hostile/edge_table_test.cpp
    tests/hostile/race_test.cpp
    tests/hostile/tree_test.cpp
    tests/settings
    tests/tools
    tests/faults
    tests/differential)

# Removes from the list of source files in `var` those that KESTRAWIN_WINDOWS_LATER names, when
# building for Windows.
function(kestrawin_drop_windows_later var)
  if(NOT WIN32)
    return()
  endif()
  set(kept)
  foreach(file ${${var}})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
    get_filename_component(folder ${relative} DIRECTORY)
    if(NOT relative IN_LIST KESTRAWIN_WINDOWS_LATER AND NOT folder IN_LIST KESTRAWIN_WINDOWS_LATER)
      list(APPEND kept ${file})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
