# The checking builds (scripts/test-checks): each lives in a build folder of its own and switches
# on exactly one of these. Included before any target is made, so the flags reach JUCE's units,
# our code and the test programs alike.
#
#   TORVELIN_SANITIZE=address,undefined   build-asan/: the whole suite under ASan and UBSan
#   TORVELIN_SANITIZE=thread              build-tsan/: the multi-threaded tests under TSan
#   TORVELIN_FUZZ=ON (clang)              build-fuzz/: libFuzzer targets over what files and hosts hand us
#   TORVELIN_RTSAN_CHECK=ON               build-rtsan/: the processor driven under the real-time sanitizer
#   TORVELIN_PLANTED_FAULTS=ON            a fault for each checker, to prove it reports (run by hand)

set(TORVELIN_SANITIZE "" CACHE STRING "Sanitizers for every unit of this tree (address,undefined or thread; empty: none)")
option(TORVELIN_FUZZ "Build the libFuzzer targets; every unit gets fuzzer coverage, ASan and UBSan (clang only)" OFF)
option(TORVELIN_RTSAN_CHECK "Build the real-time-safety driver, linked with clang's RTSan runtime" OFF)
option(TORVELIN_PLANTED_FAULTS "Build the planted faults that prove each checker reports (never run in CI)" OFF)

# Line tables and frame pointers: readable reports at little compile cost.
set(TORVELIN_CHECK_FLAGS -g1 -fno-omit-frame-pointer)

if(TORVELIN_SANITIZE)
  add_compile_options(-fsanitize=${TORVELIN_SANITIZE} ${TORVELIN_CHECK_FLAGS})
  add_link_options(-fsanitize=${TORVELIN_SANITIZE})
  if(TORVELIN_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(TORVELIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TORVELIN_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-19)")
  endif()
  # The list's digest goes on the command line, so the compiler cache sees a change of the list.
  set(TORVELIN_COVERAGE_LIST ${CMAKE_SOURCE_DIR}/tests/fuzz/coverage-allowlist.txt)
  file(MD5 ${TORVELIN_COVERAGE_LIST} TORVELIN_COVERAGE_LIST_MD5)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TORVELIN_COVERAGE_LIST})
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined ${TORVELIN_CHECK_FLAGS}
    -fsanitize-coverage-allowlist=${TORVELIN_COVERAGE_LIST} -DTORVELIN_COVERAGE_LIST_MD5=${TORVELIN_COVERAGE_LIST_MD5})
  add_link_options(-fsanitize=address,undefined)
endif()

if(TORVELIN_RTSAN_CHECK)
  # Debian's clang 19 runtime; the driver links it whole, so its interceptors replace the C
  # library's allocation, locking, sleeping and file calls in that one program.
  find_file(TORVELIN_RTSAN_RUNTIME libclang_rt.rtsan-x86_64.a
    PATHS /usr/lib/llvm-19/lib/clang/19/lib/linux NO_DEFAULT_PATH)
  if(NOT TORVELIN_RTSAN_RUNTIME)
    message(FATAL_ERROR "RTSan runtime not found (Debian package libclang-rt-19-dev)")
  endif()
endif()
