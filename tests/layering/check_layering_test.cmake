# The layering check on small trees of its own: a clean tree passes, and each planted include
# that crosses a layer fails with a line naming it. CMake script mode:
#   cmake -DCHECK=<cmake/CheckLayering.cmake> -DWORK=<scratch folder> -P check_layering_test.cmake
cmake_minimum_required(VERSION 3.25)

# Every layer includes what it may; Windows headers only where the native build does not reach;
# tests/ is outside the layers and may include anything.
function(write_clean_tree dir)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/sdk/layout.h "#include <stdint.h>\n")
  file(WRITE ${dir}/base/handle.h "#include <windows.h>\n")
  file(WRITE ${dir}/kernels/scaler.h "#include <cstddef>\n")
  file(WRITE ${dir}/kernels/scaler.cpp "#include \"scaler.h\"\n  #  include <emmintrin.h>\n")
  file(WRITE ${dir}/dshow/catalogue.h "#pragma once\n#include <vector>\n")
  file(WRITE ${dir}/dshow/catalogue.cpp "#include \"dshow/catalogue.h\"\n#include <cstdint>\n")
  file(WRITE ${dir}/dshow/pin.h "#include \"base/handle.h\"\n#include <dshow.h>\n")
  file(WRITE ${dir}/camera/composer.h "#include \"kernels/scaler.h\"\n#include \"sdk/layout.h\"\n")
  file(WRITE ${dir}/camera/composer.cpp "#include \"composer.h\"\n")
  file(WRITE ${dir}/camera/reader.h
       "#include \"camera/composer.h\"\n#include \"base/handle.h\"\n#include <objbase.h>\n")
  file(WRITE ${dir}/dshow_camera/filter.h
       "#include \"dshow/pin.h\"\n#include \"camera/reader.h\"\n#include \"kernels/scaler.h\"\n")
  file(WRITE ${dir}/mf/stream.h "#include \"camera/reader.h\"\n#include \"base/handle.h\"\n#include <mfidl.h>\n")
  file(WRITE ${dir}/server/module.h
       "#include \"dshow_camera/filter.h\"\n#include \"dshow/pin.h\"\n#include \"mf/stream.h\"\n")
  file(WRITE ${dir}/tools/producer/main.cpp
       "#include \"kernels/scaler.h\"\n#include \"sdk/layout.h\"\n#include \"base/handle.h\"\n")
  file(WRITE ${dir}/tests/probe.cpp "#include \"server/module.h\"\n#include <windows.h>\n")
  # What a native build of this tree would list: its pure sources, and a test.
  file(WRITE ${dir}/pure.txt "kernels/scaler.cpp\ncamera/composer.cpp\ndshow/catalogue.cpp\ntests/probe.cpp\n")
endfunction()

set(failed 0)

# check_case(NAME FILE LINE EXPECTED): plants LINE at the end of FILE in a clean tree and runs the
# check. EXPECTED empty: the check must pass; otherwise it must fail and print EXPECTED as a line.
function(check_case name file line expected)
  set(dir ${WORK}/tree)
  write_clean_tree(${dir})
  if(file)
    file(APPEND ${dir}/${file} "${line}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${dir} -DPURE_LIST=${dir}/pure.txt -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(problem)
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      set(problem "expected to pass")
    endif()
  elseif(rc EQUAL 0)
    set(problem "expected to fail")
  else()
    string(FIND "\n${out}" "\n${expected}\n" at)
    if(at EQUAL -1)
      set(problem "expected the line: ${expected}")
    endif()
  endif()
  if(problem)
    message(NOTICE "FAIL ${name}: ${problem}; the check printed (exit ${rc}):\n${out}")
    set(failed 1 PARENT_SCOPE)
  else()
    message(STATUS "ok   ${name}")
  endif()
endfunction()

check_case("the clean tree" "" "" "")
check_case("dshow -> camera" dshow/pin.h [[#include "camera/reader.h"]]
           [[dshow/pin.h: #include "camera/reader.h": dshow may include base, not camera]])
check_case("dshow -> server, the header missing" dshow/pin.h [[#include "server/absent.h"]]
           [[dshow/pin.h: #include "server/absent.h": dshow may include base, not server]])
check_case("mf -> dshow" mf/stream.h [[#include "dshow/pin.h"]]
           [[mf/stream.h: #include "dshow/pin.h": mf may include base, camera, kernels, sdk, not dshow]])
check_case("mf -> dshow_camera" mf/stream.h [[#include "dshow_camera/filter.h"]]
           [[mf/stream.h: #include "dshow_camera/filter.h": mf may include base, camera, kernels, sdk, not dshow_camera]])
check_case("camera -> dshow" camera/reader.h [[#include "dshow/pin.h"]]
           [[camera/reader.h: #include "dshow/pin.h": camera may include base, kernels, sdk, not dshow]])
check_case("camera -> mf" camera/reader.h [[#include "mf/stream.h"]]
           [[camera/reader.h: #include "mf/stream.h": camera may include base, kernels, sdk, not mf]])
check_case("camera -> server" camera/reader.h [[#include "server/module.h"]]
           [[camera/reader.h: #include "server/module.h": camera may include base, kernels, sdk, not server]])
check_case("dshow_camera -> mf" dshow_camera/filter.h [[#include "mf/stream.h"]]
           [[dshow_camera/filter.h: #include "mf/stream.h": dshow_camera may include base, camera, dshow, kernels, sdk, not mf]])
check_case("kernels -> camera" kernels/scaler.h [[#include "camera/composer.h"]]
           [[kernels/scaler.h: #include "camera/composer.h": kernels may include no other folder, not camera]])
check_case("kernels -> sdk" kernels/scaler.cpp [[#include "sdk/layout.h"]]
           [[kernels/scaler.cpp: #include "sdk/layout.h": kernels may include no other folder, not sdk]])
check_case("tools -> dshow" tools/producer/main.cpp [[#include "dshow/pin.h"]]
           [[tools/producer/main.cpp: #include "dshow/pin.h": tools may include base, camera, kernels, sdk, mf, not dshow]])
check_case("tools -> server" tools/producer/main.cpp [[#include "server/module.h"]]
           [[tools/producer/main.cpp: #include "server/module.h": tools may include base, camera, kernels, sdk, mf, not server]])
check_case("base -> camera" base/handle.h [[#include "camera/composer.h"]]
           [[base/handle.h: #include "camera/composer.h": base may include no other folder, not camera]])
check_case("sdk -> camera" sdk/layout.h [[#include "camera/composer.h"]]
           [[sdk/layout.h: #include "camera/composer.h": sdk may include kernels, not camera]])
check_case("a pure source -> <windows.h>" kernels/scaler.cpp "#include <windows.h>"
           "kernels/scaler.cpp: #include <windows.h>: builds natively, so it may include only standard headers")
check_case("a header beside a pure source -> <objbase.h>" kernels/scaler.h "#include <objbase.h>"
           "kernels/scaler.h: #include <objbase.h>: builds natively, so it may include only standard headers")
check_case("a header of a pure source -> <dshow.h>" dshow/catalogue.h "#include <dshow.h>"
           "dshow/catalogue.h: #include <dshow.h>: builds natively, so it may include only standard headers")
check_case("another folder's header of a pure source -> <mmsystem.h>" sdk/layout.h "#include <mmsystem.h>"
           "sdk/layout.h: #include <mmsystem.h>: builds natively, so it may include only standard headers")
check_case("a Windows source -> <windows.h>" camera/reader.h "#include <windows.h>" "")

if(failed)
  message(FATAL_ERROR "the layering check missed a case")
endif()
