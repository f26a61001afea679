# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which
# std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORVELIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TORVELIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORVELIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${TORVELIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${TORVELIN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${TORVELIN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and from TORVELIN_MINGW_PREFIX (the static image
# codecs that scripts/build-mingw-deps makes); programs run on the build machine. Package configs are searched on both sides so that Debian's
# JUCE config is found: its helper tool juceaide is a build-machine program anyway.
set(CMAKE_FIND_ROOT_PATH /usr/${TORVELIN_MINGW_TRIPLE} ${TORVELIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The build machine's JUCE config lives in its multiarch folder, which a cross build does not search.
if(NOT JUCE_DIR OR NOT EXISTS "${JUCE_DIR}/JUCEConfig.cmake")
  file(GLOB _torvelin_juce_configs /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake /usr/lib/cmake/JUCE-*/JUCEConfig.cmake)
  if(_torvelin_juce_configs)
    list(GET _torvelin_juce_configs 0 _torvelin_juce_config)
    get_filename_component(_torvelin_juce_dir "${_torvelin_juce_config}" DIRECTORY)
    set(JUCE_DIR "${_torvelin_juce_dir}" CACHE PATH "JUCE's CMake package folder" FORCE)
  endif()
endif()

# Everything static: the C and C++ runtimes, winpthreads, zlib. The binaries then import only DLLs
# that every Windows system has.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs built here run under Wine.
find_program(TORVELIN_WINE NAMES wine wine64)
if(TORVELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TORVELIN_WINE})
endif()
