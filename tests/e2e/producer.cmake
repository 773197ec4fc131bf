# End to end with the producer: vcam-producer's test pattern captured through the camera by the
# Windows ffmpeg, every frame identified and compared with the camera's own scaling of it.
# Included from this folder's CMakeLists.txt (Windows presets only).
add_executable(pattern_check pattern_check.cpp)
target_link_libraries(pattern_check PRIVATE vcam_core vcam_test_pattern)
add_dependencies(pattern_check vostrelan_vcam vcam-producer)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(producer_e2e_arch win64)
else()
  set(producer_e2e_arch win32)
endif()
add_test(NAME e2e_producer
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/producer_e2e.sh ${producer_e2e_arch}
                 ${CMAKE_CURRENT_BINARY_DIR}/producer-work ${VCAM_DIST_DIR}
                 ${PROJECT_SOURCE_DIR}/.cache/ffmpeg/${producer_e2e_arch}/ffmpeg.exe
                 $<TARGET_FILE:vcam-producer> $<TARGET_FILE:pattern_check>)
# A prefix of its own, like the other end-to-end test.
set_tests_properties(e2e_producer PROPERTIES TIMEOUT 600)
