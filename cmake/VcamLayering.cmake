# The layers of the tree, kept by the build.
#
# Each library exposes only its own folder. Sources keep including by their path from the top of
# the tree ("kernels/frame_scaler.h"); the include directory a library hands on is a folder of the
# build tree holding one link, <root>/camera -> the camera/ sources, so that code which links only
# dshow cannot find "camera/..." or "server/..." at all. Tests and benchmarks reach across the
# layers on purpose and see the whole tree.
#
# What the compiler cannot see (an include of a folder that is linked anyway, a platform header in
# a file that should be pure) cmake/CheckLayering.cmake checks; its table names the allowed edges.

set(VCAM_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# vcam_expose_headers(TARGET FOLDER)
# TARGET hands on FOLDER (a folder of the tree, e.g. camera or tools/producer) as the one include
# directory its users see, and uses it itself.
function(vcam_expose_headers target folder)
  string(REPLACE "/" "_" root_name ${folder})
  set(root ${VCAM_INCLUDE_ROOTS}/${root_name})
  if(NOT EXISTS ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# vcam_list_directory_sources(DIR OUT): the sources of every target defined in DIR and below.
function(vcam_list_directory_sources dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND found ${source})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    vcam_list_directory_sources(${subdir} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vcam_add_layering_check(): after every area is added. The native build holds exactly the code
# that builds without Windows; its sources (listed here from its targets, so nobody keeps the list)
# are the pure files the check keeps free of Windows headers. The check of the check runs on small
# trees of its own.
function(vcam_add_layering_check)
  if(WIN32 OR NOT VCAM_TESTS)
    return()
  endif()
  vcam_list_directory_sources(${PROJECT_SOURCE_DIR} sources)
  set(pure)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(NOT relative MATCHES "^\\.\\./")
      list(APPEND pure ${relative})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES pure)
  list(SORT pure)
  list(JOIN pure "\n" pure_text)
  set(pure_list ${CMAKE_BINARY_DIR}/native-sources.txt)
  file(CONFIGURE OUTPUT ${pure_list} CONTENT "${pure_text}\n")

  add_test(NAME layering
           COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DPURE_LIST=${pure_list}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake)
  add_test(NAME layering_check_test
           COMMAND ${CMAKE_COMMAND} -DCHECK=${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layering-fixtures
                   -P ${PROJECT_SOURCE_DIR}/tests/layering/check_layering_test.cmake)
  set_tests_properties(layering layering_check_test PROPERTIES TIMEOUT 60)
endfunction()
