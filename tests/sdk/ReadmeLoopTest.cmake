# Runs the README's producer (tests/sdk_package/consumer/readme_loop.c around the snippet) and checks
# what it reports: every frame it drew was published, one per turn of its loop, and the feed was
# closed at the end. The rate of its paced loop is printed for the record, not judged: it is a
# time measured on a machine others share. CMake script mode:
#   -DPROGRAM=<readme_producer.exe> -DRUN=<emulator, "|" between words>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VcamScriptStep.cmake)
string(REPLACE "|" ";" run "${RUN}")

vcam_step("running the README's producer" ${run} ${PROGRAM})
string(REGEX MATCH "drew ([0-9]+) frames; write counter ([0-9]+), state ([0-9-]+); ([0-9.]+) frames per second over ([0-9.]+) s"
       report "${step_output}")
if(NOT report)
  message(FATAL_ERROR "the README's producer reported nothing:\n${step_output}")
endif()
set(drawn ${CMAKE_MATCH_1})
set(counter ${CMAKE_MATCH_2})
set(state ${CMAKE_MATCH_3})
message(STATUS "the README's paced loop: ${CMAKE_MATCH_4} frames per second over ${CMAKE_MATCH_5} s")
if(drawn LESS 2 OR NOT drawn EQUAL counter)
  message(FATAL_ERROR "the README's producer drew ${drawn} frames but the feed's write counter is ${counter}")
endif()
if(NOT state EQUAL 3)
  message(FATAL_ERROR "the README's producer left the feed in state ${state}, not closed (3)")
endif()
message(STATUS "the README's producer published each of its ${drawn} frames and closed the feed")
