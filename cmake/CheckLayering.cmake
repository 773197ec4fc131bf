# Checks the include lines of the product folders against their layers; fails naming every line
# that crosses one. CMake script mode:
#   cmake -DROOT=<tree> [-DPURE_LIST=<file>] -P CheckLayering.cmake
# PURE_LIST names, one a line and relative to ROOT, the files that build without Windows (the
# native build writes it from its targets). Those, and every header of the tree they include, may
# include no header in <...> but the C and C++ standard libraries and the compiler's SIMD
# intrinsics: that keeps out <windows.h>, <dshow.h>, <objbase.h> and the rest of the Windows SDK.
#
# The table: each product folder and the other folders it may include. To add a folder, add a
# line; a folder missing from a line may not be included from it. Tests, benchmarks and fuzzers
# are outside the table: they reach across the layers on purpose.
cmake_minimum_required(VERSION 3.25)

set(layers
  "sdk: kernels"
  "base:"
  "kernels:"
  "dshow: base"
  "camera: base kernels sdk"
  "dshow_camera: base camera dshow kernels sdk"
  "mf: base camera kernels sdk"
  "server: base camera dshow dshow_camera mf sdk"
  "tools: base camera kernels sdk mf"
)

set(standard_headers
  # C++17 and C++20.
  algorithm any array atomic bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable csetjmp
  csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution filesystem forward_list fstream functional future initializer_list iomanip
  ios iosfwd iostream istream iterator limits list locale map memory memory_resource mutex new
  numbers numeric optional ostream queue random ranges ratio regex scoped_allocator set
  shared_mutex source_location span sstream stack stdexcept streambuf string string_view
  system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility
  valarray variant vector version
  # C11.
  assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
  setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h stdlib.h
  stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h wchar.h wctype.h
)
# x86 SIMD intrinsics (emmintrin.h, immintrin.h, ...) and the CPUID helpers (cpuid.h) come with
# the compiler on every platform.
set(intrinsics_pattern "^([a-z0-9]*mmintrin|immintrin|x86intrin|cpuid)\\.h$")

if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "layering: give -DROOT=<tree>")
endif()

set(folders)
foreach(layer ${layers})
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${layer}")
  set(folder ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" allowed)
  separate_arguments(allowed UNIX_COMMAND "${allowed}")
  list(APPEND folders ${folder})
  set(allowed_${folder} ${allowed})
endforeach()

# top_folder(PATH OUT): the first component of a path relative to ROOT.
function(top_folder path out)
  string(REGEX REPLACE "/.*$" "" top "${path}")
  set(${out} ${top} PARENT_SCOPE)
endfunction()

# read_includes(FILE): sets includes_kind and includes_name, parallel lists of the file's include
# lines ("<" or "\"", and the name in between).
function(read_includes file)
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(kinds)
  set(names)
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      list(APPEND kinds "${CMAKE_MATCH_1}")
      list(APPEND names "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(includes_kind ${kinds} PARENT_SCOPE)
  set(includes_name ${names} PARENT_SCOPE)
endfunction()

# resolve(FILE NAME OUT): the tree file (relative to ROOT) that a quoted include names, as the
# compiler finds it: beside the including file first, then from the top of the tree. Empty when
# the tree has no such file.
function(resolve file name out)
  get_filename_component(dir ${file} DIRECTORY)
  set(found)
  if(dir AND EXISTS ${ROOT}/${dir}/${name} AND NOT IS_DIRECTORY ${ROOT}/${dir}/${name})
    get_filename_component(found ${ROOT}/${dir}/${name} ABSOLUTE)
  elseif(EXISTS ${ROOT}/${name} AND NOT IS_DIRECTORY ${ROOT}/${name})
    get_filename_component(found ${ROOT}/${name} ABSOLUTE)
  endif()
  if(found)
    file(RELATIVE_PATH found ${ROOT} ${found})
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(failures)

# The edges between folders.
set(product_files)
foreach(folder ${folders})
  if(IS_DIRECTORY ${ROOT}/${folder})
    file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp
         ${ROOT}/${folder}/*.inl ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cc ${ROOT}/${folder}/*.cpp)
    list(APPEND product_files ${files})
  endif()
endforeach()
list(SORT product_files)

foreach(file ${product_files})
  top_folder(${file} own)
  read_includes(${file})
  set(index 0)
  foreach(name ${includes_name})
    list(GET includes_kind ${index} kind)
    math(EXPR index "${index} + 1")
    if(NOT kind STREQUAL "\"")
      continue()
    endif()
    resolve(${file} "${name}" target)
    if(target)
      top_folder(${target} to)
    elseif(name MATCHES "/")
      # A header that is not there is the compiler's to report; the edge is ours all the same.
      top_folder("${name}" to)
      if(NOT IS_DIRECTORY ${ROOT}/${to})
        continue()
      endif()
    else()
      continue()
    endif()
    if(to STREQUAL own OR to IN_LIST allowed_${own})
      continue()
    endif()
    list(JOIN allowed_${own} ", " may)
    if(NOT may)
      set(may "no other folder")
    endif()
    list(APPEND failures "${file}: #include \"${name}\": ${own} may include ${may}, not ${to}")
  endforeach()
endforeach()

# Pure files: what the native build compiles, and the tree headers those include, transitively.
set(pending)
if(PURE_LIST)
  file(STRINGS ${PURE_LIST} listed)
  foreach(file ${listed})
    top_folder(${file} own)
    if(own IN_LIST folders AND EXISTS ${ROOT}/${file})
      list(APPEND pending ${file})
    endif()
  endforeach()
endif()
set(pure)
while(pending)
  list(POP_FRONT pending file)
  if(file IN_LIST pure)
    continue()
  endif()
  list(APPEND pure ${file})
  read_includes(${file})
  set(index 0)
  foreach(name ${includes_name})
    list(GET includes_kind ${index} kind)
    math(EXPR index "${index} + 1")
    if(kind STREQUAL "\"")
      resolve(${file} "${name}" target)
      if(target)
        list(APPEND pending ${target})
      endif()
    elseif(NOT name IN_LIST standard_headers AND NOT name MATCHES "${intrinsics_pattern}")
      list(APPEND failures
           "${file}: #include <${name}>: builds natively, so it may include only standard headers")
    endif()
  endforeach()
endwhile()

list(LENGTH product_files file_count)
list(LENGTH pure pure_count)
if(failures)
  list(REMOVE_DUPLICATES failures)
  list(LENGTH failures failure_count)
  # One line each, unwrapped, so that an editor can jump to the file.
  foreach(failure ${failures})
    message(NOTICE "${failure}")
  endforeach()
  message(FATAL_ERROR "layering: ${failure_count} include lines cross a layer")
endif()
message(STATUS "layering: ${file_count} files keep their layers, ${pure_count} of them pure")
