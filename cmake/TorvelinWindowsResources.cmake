# Windows version information (Explorer's Details page, installers, crash reports) for both
# deliverables. JUCE 7.0.5 gives it to the standalone program only, and generates it once: a later
# change of version or names would not reach the binaries.
if(NOT WIN32)
  return()
endif()

get_target_property(_torvelin_code_dir Torvelin JUCE_GENERATED_SOURCES_DIRECTORY)
set(_torvelin_info "${_torvelin_code_dir}/Info.txt")

# JUCE rewrites its info file at every configure; this copy changes only when its content does, so
# the resource files are made again exactly when a name or the version changes.
file(READ "${_torvelin_info}" _torvelin_info_content)
set(_torvelin_info_stamp "${_torvelin_code_dir}/Info.stamp")
file(CONFIGURE OUTPUT "${_torvelin_info_stamp}" CONTENT "${_torvelin_info_content}" @ONLY)

add_custom_command(OUTPUT "${_torvelin_code_dir}/resources.rc" APPEND DEPENDS "${_torvelin_info_stamp}")

set(_torvelin_vst3_rc "${_torvelin_code_dir}/vst3_resources.rc")
add_custom_command(OUTPUT "${_torvelin_vst3_rc}"
  COMMAND juce::juceaide rcfile "${_torvelin_info}" "${_torvelin_vst3_rc}"
  DEPENDS "${_torvelin_info_stamp}"
  VERBATIM)
target_sources(Torvelin_VST3 PRIVATE "${_torvelin_vst3_rc}")
