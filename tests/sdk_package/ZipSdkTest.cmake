# The release zip's sdk/ as a producer's developer uses it: unzipped alone, the consumer project
# (consumer/) is built against it with find_package for each architecture with that mingw
# toolchain, static and DLL; run under Wine with that architecture's camera from the same zip
# registered, each camera_feed program feeds the camera all four input formats while that
# architecture's ffmpeg captures it, and checks the frames; the README's producer, built against
# the zip's DLL, reports the rate of its paced loop. CMake script mode, from scripts/test-package.sh:
#   cmake -DZIP=<release zip> -DSOURCE=<source tree> -DWORK=<scratch folder> -P ZipSdkTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerBuild.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/zip)
vcam_step("unzipping ${ZIP}" ${CMAKE_COMMAND} -E chdir ${WORK}/zip ${CMAKE_COMMAND} -E tar xf ${ZIP})
set(tree ${WORK}/zip/sdk)
if(NOT IS_DIRECTORY ${tree})
  message(FATAL_ERROR "${ZIP} has no sdk/ folder")
endif()

# The README's snippet, as the README has it.
set(snippet ${WORK}/readme_producer.c)
vcam_step("taking the README's snippet" ${CMAKE_COMMAND} -DREADME=${SOURCE}/README.md
          "-DSECTION=### Feeding the camera from your own application" -DOUT=${snippet}
          -P ${SOURCE}/tests/sdk/ExtractReadmeSnippet.cmake)

# windows_path(PATH OUT): the path as a Windows program is given it (Wine maps / to Z:).
function(windows_path path out)
  string(REPLACE "/" "\\" windows "${path}")
  set(${out} "Z:${windows}" PARENT_SCOPE)
endfunction()

set(report)
foreach(arch x86 x64)
  if(arch STREQUAL x86)
    set(bits 32)
    set(wine_arch win32)
  else()
    set(bits 64)
    set(wine_arch win64)
  endif()
  set(build ${WORK}/consumer-${arch})
  vcam_build_consumer(${tree} ${build} ${SOURCE}/cmake/toolchain-mingw${bits}.cmake Ninja ${snippet})

  # A prefix of this architecture with the zip's camera of this architecture registered. Its
  # server stays up between the programs, and ends 10 s after the last, also when a step fails.
  set(prefix ${WORK}/prefix-${arch})
  set(run ${SOURCE}/cmake/wine-run ${prefix} ${wine_arch})
  vcam_step("making a ${wine_arch} prefix" ${CMAKE_COMMAND} -E env VCAM_WINE_PREPARE_ONLY=1 ${run})
  # The server leaves for the background: not on pipes of ours, or this would wait for its end.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} WINEARCH=${wine_arch} wineserver -p10
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  windows_path(${WORK}/zip/${arch}/VostrelanVirtualCamera.dll camera)
  vcam_step("registering the ${arch} camera" ${run} regsvr32 /s ${camera})

  vcam_run_feed_consumers("${run}" ${build})
  windows_path(${SOURCE}/.cache/ffmpeg/${wine_arch}/ffmpeg.exe ffmpeg)
  foreach(kind static dll)
    windows_path(${build}/captured-${kind}.nv12 captured)
    vcam_step("camera_feed_${kind} (${arch})" ${run} ${build}/camera_feed_${kind}.exe ${ffmpeg} ${captured} 6)
    if(NOT step_output MATCHES "the camera showed every format")
      message(FATAL_ERROR "camera_feed_${kind} (${arch}) did not see every format arrive:\n${step_output}")
    endif()
    string(STRIP "${step_output}" frames)
    string(REPLACE "\n" "; " frames "${frames}")
    string(APPEND report "  ${arch} ${kind}: ${frames}\n")
  endforeach()

  vcam_step("the README's producer (${arch})" ${run} ${build}/readme_producer.exe)
  string(REGEX MATCH "drew ([0-9]+) frames; write counter ([0-9]+), state 3; ([0-9.]+) frames per second over ([0-9.]+) s"
         rate "${step_output}")
  if(NOT rate OR NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "the README's producer (${arch}) did not publish each frame and close:\n${step_output}")
  endif()
  string(APPEND report "  ${arch} README loop: ${CMAKE_MATCH_3} frames per second over ${CMAKE_MATCH_4} s\n")

  vcam_step("unregistering the ${arch} camera" ${run} regsvr32 /s /u ${camera})
endforeach()
message(STATUS "the zip's sdk/ built, linked and fed the camera:\n${report}")
