# Generates the ctypes signatures from the headers and fails unless they are the ones in
# docs/bindings/vcam_feed_ctypes.py; with a Python, also that the file compiles. CMake script mode:
#   -DGENERATOR=<ctypes_signatures> -DSOURCE=<source tree> -DOUT=<scratch .py> [-DPYTHON=<python3>]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VcamScriptStep.cmake)

set(committed ${SOURCE}/docs/bindings/vcam_feed_ctypes.py)
vcam_step("generating the ctypes signatures" ${GENERATOR} --def ${SOURCE}/sdk/vcam_feed.def --out ${OUT}
          ${SOURCE}/sdk/vcam_feed_format.h ${SOURCE}/sdk/vcam_feed_layout.h ${SOURCE}/sdk/vcam_feed.h)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${committed} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${committed} is not what the headers give; regenerate it:\n"
                      "  ${GENERATOR} --def ${SOURCE}/sdk/vcam_feed.def --out ${committed} "
                      "${SOURCE}/sdk/vcam_feed_format.h ${SOURCE}/sdk/vcam_feed_layout.h ${SOURCE}/sdk/vcam_feed.h")
endif()
if(PYTHON)
  vcam_step("compiling the ctypes signatures" ${PYTHON} -c "import sys; compile(open(sys.argv[1]).read(), sys.argv[1], 'exec')"
            ${OUT})
endif()
message(STATUS "${committed} matches the headers")
