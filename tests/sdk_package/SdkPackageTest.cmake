# Installs the build's SDK into a scratch prefix, configures and builds the consumer project
# against it, and runs the consumers, with the static library and with the DLL. CMake script
# mode, from tests/sdk_package/CMakeLists.txt:
#   -DBUILD_DIR -DWORK -DTOOLCHAIN -DGENERATOR -DRUN=<emulator, "|" between words>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerBuild.cmake)

set(prefix ${WORK}/prefix)
set(build ${WORK}/consumer-build)
file(REMOVE_RECURSE ${WORK})
string(REPLACE "|" ";" run "${RUN}")

vcam_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
vcam_build_consumer(${prefix} ${build} ${TOOLCHAIN} ${GENERATOR})
vcam_run_feed_consumers("${run}" ${build})
message(STATUS "the consumers published a frame through the installed package, static and DLL")
