# Installs the build's SDK into a scratch prefix, configures and builds the consumer project
# against it, and runs the consumer. CMake script mode, from tests/sdk_package/CMakeLists.txt:
#   -DBUILD_DIR -DCONSUMER -DWORK -DTOOLCHAIN -DGENERATOR -DRUN=<emulator, "|" between words>
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK}/prefix)
set(build ${WORK}/consumer-build)
file(REMOVE_RECURSE ${WORK})
string(REPLACE "|" ";" run "${RUN}")

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VcamScriptStep.cmake)

vcam_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Only the prefix may provide the package: no package registry, nothing of the source tree.
vcam_step("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER} -B ${build} -G ${GENERATOR}
     -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
     -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS ${build}/CMakeCache.txt found REGEX "^VostrelanVcamFeed_DIR:")
if(NOT found STREQUAL "VostrelanVcamFeed_DIR:PATH=${prefix}/lib/cmake/VostrelanVcamFeed")
  message(FATAL_ERROR "the consumer found the package elsewhere: ${found}")
endif()

vcam_step("building the consumer" ${CMAKE_COMMAND} --build ${build})
vcam_step("running the consumer" ${run} ${build}/feed_consumer.exe)
# A Wine process whose server went away exits with 0 having done nothing: the line must be there.
if(NOT step_output MATCHES "published one frame")
  message(FATAL_ERROR "the consumer did not report its frame:\n${step_output}")
endif()
message(STATUS "the consumer published a frame through the installed package")
