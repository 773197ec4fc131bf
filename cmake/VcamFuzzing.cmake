# libFuzzer build (preset "fuzz", clang): every library is instrumented for coverage and checked by
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link libFuzzer's driver.
#
# vcam_add_fuzzer(NAME SOURCES src... [LIBS lib...]) adds the fuzz target NAME (binary
# build/fuzz/fuzz/NAME) with its committed seed corpus fuzz/corpus/NAME and, when present, the
# dictionary fuzz/NAME.dict, plus a CTest test fuzz_NAME that replays the seeds and then fuzzes for
# VCAM_FUZZ_SMOKE_SECONDS, failing on any finding. scripts/fuzz.sh runs the long campaign.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VCAM_FUZZ needs clang (libFuzzer); use the fuzz preset")
endif()
if(WIN32)
  message(FATAL_ERROR "VCAM_FUZZ is for the native build")
endif()

set(VCAM_FUZZ_SMOKE_SECONDS 5 CACHE STRING "How long each fuzz_* CTest test fuzzes after replaying its seeds")

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)

function(vcam_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)

  set(seeds ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus at ${seeds}")
  endif()
  # New inputs go to the first corpus directory, so the committed seeds are only read.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/smoke/${name})
  file(MAKE_DIRECTORY ${work}/corpus ${work}/artifacts)
  set(options -max_total_time=${VCAM_FUZZ_SMOKE_SECONDS} -timeout=20 -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix=${work}/artifacts/)
  if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/${name}.dict)
    list(APPEND options -dict=${PROJECT_SOURCE_DIR}/fuzz/${name}.dict)
  endif()
  add_test(NAME fuzz_${name} COMMAND ${name} ${options} ${work}/corpus ${seeds})
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 120)
endfunction()
