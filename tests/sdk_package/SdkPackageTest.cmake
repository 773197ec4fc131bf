# Installs the build's SDK into a scratch prefix, configures and builds the consumer project
# against it, and runs the consumer. CMake script mode, from tests/sdk_package/CMakeLists.txt:
#   -DBUILD_DIR -DCONSUMER -DWORK -DTOOLCHAIN -DGENERATOR -DRUN=<emulator, "|" between words>
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK}/prefix)
set(build ${WORK}/consumer-build)
file(REMOVE_RECURSE ${WORK})
string(REPLACE "|" ";" run "${RUN}")

# step(WHAT COMMAND...): runs COMMAND, fails the test with its output unless it exits with 0.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (exit ${rc}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Only the prefix may provide the package: no package registry, nothing of the source tree.
step("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER} -B ${build} -G ${GENERATOR}
     -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
     -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS ${build}/CMakeCache.txt found REGEX "^VostrelanVcamFeed_DIR:")
if(NOT found STREQUAL "VostrelanVcamFeed_DIR:PATH=${prefix}/lib/cmake/VostrelanVcamFeed")
  message(FATAL_ERROR "the consumer found the package elsewhere: ${found}")
endif()

step("building the consumer" ${CMAKE_COMMAND} --build ${build})
step("running the consumer" ${run} ${build}/feed_consumer.exe)
# A Wine process whose server went away exits with 0 having done nothing: the line must be there.
if(NOT step_output MATCHES "published one frame")
  message(FATAL_ERROR "the consumer did not report its frame:\n${step_output}")
endif()
message(STATUS "the consumer published a frame through the installed package")
