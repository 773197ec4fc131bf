# The feeding library of VostrelanVirtualCamera for mingw toolchains, 32- and 64-bit in one tree:
# the targets of the consumer's architecture, from x86/ or x64/ beside this file.
#   VostrelanVcam::FeedDll     vcam_feed.dll through its import library (its location is the
#                              target's, for copying it beside the program)
#   VostrelanVcam::Feed        the static library
#   VostrelanVcam::FeedFormat  the feed's layout, headers only
#   VostrelanVcam::FeedLayout  the layout arithmetic, static
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  include(${CMAKE_CURRENT_LIST_DIR}/x64/VostrelanVcamFeedTargets.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/x86/VostrelanVcamFeedTargets.cmake)
endif()
