# Shared by the scripts that build the consumer project (consumer/) against an SDK tree: include
# this, then
#   vcam_build_consumer(TREE BUILD TOOLCHAIN GENERATOR [SNIPPET])
# configures the consumer in BUILD with only TREE to find the package in (no package registry,
# nothing of the source tree), fails unless it found it there, and builds it; with SNIPPET (the
# README's producer snippet, a .c file) it builds readme_producer too.
#   vcam_run_feed_consumers(RUN BUILD)
# runs feed_consumer_static and feed_consumer_dll (RUN: the emulator, a list) and fails unless each
# reports its frame.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VcamScriptStep.cmake)

function(vcam_build_consumer tree build toolchain generator)
  set(snippet)
  if(ARGC GREATER 4)
    set(snippet -DREADME_SNIPPET=${ARGV4})
  endif()
  vcam_step("configuring the consumer against ${tree}" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/consumer
            -B ${build} -G ${generator} -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_PREFIX_PATH=${tree} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${snippet})
  file(STRINGS ${build}/CMakeCache.txt found REGEX "^VostrelanVcamFeed_DIR:")
  if(NOT found STREQUAL "VostrelanVcamFeed_DIR:PATH=${tree}/lib/cmake/VostrelanVcamFeed")
    message(FATAL_ERROR "the consumer found the package elsewhere than in ${tree}: ${found}")
  endif()
  vcam_step("building the consumer" ${CMAKE_COMMAND} --build ${build})
endfunction()

function(vcam_run_feed_consumers run build)
  foreach(kind static dll)
    vcam_step("running feed_consumer_${kind}" ${run} ${build}/feed_consumer_${kind}.exe)
    # A Wine process whose server went away exits with 0 having done nothing: the line must be there.
    if(NOT step_output MATCHES "published one frame")
      message(FATAL_ERROR "feed_consumer_${kind} did not report its frame:\n${step_output}")
    endif()
  endforeach()
endfunction()
