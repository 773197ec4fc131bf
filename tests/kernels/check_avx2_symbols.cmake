# Fails unless every AVX2 rows' object file (kernels/*_avx2.cpp) defines no external or shared
# symbol but its level's entry points (UseAvx2...Rows, or the conversions' tables
# ToNv12Rows::kAvx2...Rows), at least one each. Run by CTest:
# cmake -DNM=<nm> -DOBJECTS=<a kernels library's objects> -P this.
set(objects "")
foreach(candidate IN LISTS OBJECTS)
  if(candidate MATCHES "_avx2\\.cpp\\.o(bj)?$")
    list(APPEND objects ${candidate})
  endif()
endforeach()
if(NOT objects)
  message(FATAL_ERROR "no AVX2 rows' object among: ${OBJECTS}")
endif()
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} -g --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(entries 0)
  foreach(line IN LISTS lines)
    # AddressSanitizer's own marker of a global (__odr_asan.<name>) is no code anybody calls.
    if(line STREQUAL "" OR line MATCHES " __odr_asan\\.")
      continue()
    endif()
    if(line MATCHES "UseAvx2[A-Za-z]*Rows|ToNv12Rows[0-9]*kAvx2[A-Za-z]*RowsE$")
      math(EXPR entries "${entries} + 1")
    elseif(line MATCHES " V DW\\.ref\\.__gxx_personality_v0$")
      # Data, not code: the reference to the C++ runtime's unwinding routine that the sanitizer
      # build emits for the cleanups it adds to functions with large local arrays.
    else()
      message(SEND_ERROR "the AVX2 rows of ${object} define a symbol other files may use: ${line}")
    endif()
  endforeach()
  if(entries EQUAL 0)
    message(FATAL_ERROR "no AVX2 entry point in ${object}:\n${symbols}")
  endif()
  message(STATUS "${object}: only its ${entries} entry points are defined")
endforeach()
