# Debian's JUCE is repacked without its bundled codecs, so the system libraries are linked instead.
if(WIN32)
  # Windows: zlib, libpng and libjpeg for JUCE's image loaders, all static so that the binaries
  # import only system DLLs. FLAC and Ogg Vorbis are not built for Windows (JUCE's FLAC and Ogg
  # formats stay off there).
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)

  set(_torvelin_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)
  find_library(TORVELIN_PNG_LIBRARY NAMES png16 png libpng16_static libpng16 REQUIRED)
  find_library(TORVELIN_JPEG_LIBRARY NAMES jpeg jpeg-static libjpeg REQUIRED)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${_torvelin_suffixes})
  find_path(TORVELIN_PNG_INCLUDE_DIR png.h REQUIRED)
  find_path(TORVELIN_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)

  add_library(torvelin_codecs INTERFACE)
  target_include_directories(torvelin_codecs INTERFACE ${TORVELIN_PNG_INCLUDE_DIR} ${TORVELIN_JPEG_INCLUDE_DIR})
  # libpng needs zlib, so zlib comes last.
  target_link_libraries(torvelin_codecs INTERFACE ${TORVELIN_PNG_LIBRARY} ${TORVELIN_JPEG_LIBRARY} ZLIB::ZLIB)
  set(TORVELIN_CODEC_DEFINITIONS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
else()
  set(TORVELIN_CODEC_DEFINITIONS)
  pkg_check_modules(TORVELIN_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg zlib)
  add_library(torvelin_codecs INTERFACE)
  target_link_libraries(torvelin_codecs INTERFACE PkgConfig::TORVELIN_CODECS)
endif()
