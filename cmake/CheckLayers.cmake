# Layers point down: each folder includes only from the folders below it. Run by CTest as
#   cmake -DTORVELIN_ROOT=<source folder> -P cmake/CheckLayers.cmake
# and fails with every include that crosses a layer the wrong way.
#
#   platform/                      nothing of ours but platform/
#   dsp/                           dsp/ and platform/ (the engines know no processor and no page)
#   processor/, presets/           dsp/, processor/, presets/, platform/; the processor builds its editor
#                                  in one place (TorvelinProcessor.cpp)
#   video/mp4/                     video/mp4/ and platform/ (the writer draws nothing)
#   userfiles/ online/ panels/ video/   anything below the editor, and of the editor only its themes
#                                  (editor/theme/) and the host key pass-through (editor/HostKeys.h)

cmake_policy(SET CMP0057 NEW) # IN_LIST

if(NOT TORVELIN_ROOT)
  message(FATAL_ERROR "CheckLayers: pass -DTORVELIN_ROOT=<source folder>")
endif()

set(ours processor plugin dsp presets editor userfiles panels video online platform resources)

function(allowed_for file out)
  # Prints the folders (as include prefixes) that FILE may include from.
  if(file MATCHES "^platform/")
    set(${out} "platform/" PARENT_SCOPE)
  elseif(file MATCHES "^dsp/")
    set(${out} "dsp/;platform/" PARENT_SCOPE)
  elseif(file MATCHES "^(processor|presets|plugin)/")
    set(${out} "dsp/;processor/;presets/;platform/;plugin/" PARENT_SCOPE)
  elseif(file MATCHES "^video/mp4/")
    set(${out} "video/mp4/;platform/" PARENT_SCOPE)
  elseif(file MATCHES "^(userfiles|online|panels|video)/")
    set(${out} "dsp/;processor/;presets/;platform/;userfiles/;online/;panels/;video/;editor/theme/;editor/HostKeys.h;resources/" PARENT_SCOPE)
  else()
    set(${out} "*" PARENT_SCOPE)
  endif()
endfunction()

# The one include that points up on purpose: the processor makes its own editor.
set(exceptions "processor/TorvelinProcessor.cpp>editor/TorvelinEditor.h")

set(violations "")
foreach(folder IN ITEMS platform dsp processor presets plugin userfiles online panels video)
  file(GLOB_RECURSE sources RELATIVE "${TORVELIN_ROOT}" "${TORVELIN_ROOT}/${folder}/*.h" "${TORVELIN_ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    allowed_for("${source}" allowed)
    if(allowed STREQUAL "*")
      continue()
    endif()
    file(STRINGS "${TORVELIN_ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
      string(REGEX MATCH "^[^/]+" top "${target}")
      if(NOT top IN_LIST ours)
        continue() # a JUCE module, the standard library or a generated header
      endif()
      set(ok FALSE)
      foreach(prefix IN LISTS allowed)
        string(FIND "${target}" "${prefix}" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if("${source}>${target}" IN_LIST exceptions)
        set(ok TRUE)
      endif()
      if(NOT ok)
        string(APPEND violations "  ${source} includes ${target}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that point up a layer:\n${violations}")
endif()
message(STATUS "CheckLayers: every include points down")
