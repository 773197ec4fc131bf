# The version of the package for the consumer's architecture: that architecture's own version
# file decides, and a tree without that architecture is no match.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_vcam_feed_arch x64)
else()
  set(_vcam_feed_arch x86)
endif()
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_vcam_feed_arch}/VostrelanVcamFeedConfigVersion.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/${_vcam_feed_arch}/VostrelanVcamFeedConfigVersion.cmake)
else()
  set(PACKAGE_VERSION "(no ${_vcam_feed_arch} libraries in ${CMAKE_CURRENT_LIST_DIR}/../../..)")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
unset(_vcam_feed_arch)
