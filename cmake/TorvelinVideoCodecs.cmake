# The MP4 writer's platform libraries.
# Linux: FFmpeg's libraries (Debian's libavcodec carries libx264, so this links GPL code dynamically).
# Windows: Media Foundation, whose functions the writer looks up at run time (so the binaries still
# load where Media Foundation is missing); only its GUIDs are linked, from MinGW's static libmfuuid.
add_library(torvelin_video_codecs INTERFACE)
if(WIN32)
  target_link_libraries(torvelin_video_codecs INTERFACE mfuuid)
else()
  pkg_check_modules(TORVELIN_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
  target_link_libraries(torvelin_video_codecs INTERFACE PkgConfig::TORVELIN_FFMPEG)
endif()
