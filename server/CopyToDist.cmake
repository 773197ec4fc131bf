# cmake -DDLL=... -DPLACEHOLDER=... -DDEST=... -P CopyToDist.cmake
# Puts the built DLL into the distribution folder, with the placeholder picture beside it when
# the source tree has one.
file(MAKE_DIRECTORY ${DEST})
file(COPY_FILE ${DLL} ${DEST}/VostrelanVirtualCamera.dll ONLY_IF_DIFFERENT)
if(EXISTS ${PLACEHOLDER})
  file(COPY_FILE ${PLACEHOLDER} ${DEST}/vostrelan_virtual_camera_placeholder.png ONLY_IF_DIFFERENT)
endif()
