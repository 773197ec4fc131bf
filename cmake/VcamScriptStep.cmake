# For CMake scripts that drive a build or a program (cmake -P): include(<this>), then
#   vcam_step(WHAT COMMAND...)
# runs COMMAND and fails the script with WHAT and the command's output unless it exits with 0;
# the output is in step_output afterwards.
function(vcam_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (exit ${rc}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()
