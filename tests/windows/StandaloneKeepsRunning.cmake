# Starts the standalone program and passes when it is still running after SECONDS: a program that
# cannot load (a missing DLL, a crash during start-up or while opening its window) ends before.
# Usage: cmake -DPROGRAM=... -DSECONDS=... [-DEMULATOR=...] -P StandaloneKeepsRunning.cmake
execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
  TIMEOUT ${SECONDS}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result MATCHES "timeout")
  message(FATAL_ERROR "${PROGRAM} ended within ${SECONDS} s (result: ${result})\n${output}")
endif()
message(STATUS "${PROGRAM} was still running after ${SECONDS} s")
