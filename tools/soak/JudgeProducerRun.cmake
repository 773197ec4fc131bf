# Judges one run of vcam-producer in the soak, from its exit status and what it and Wine wrote.
#   cmake -DSTATUS=<exit status> -DEXPECTED=<status> -DATTEMPT=1|2 -DOUTPUT=<file> -P JudgeProducerRun.cmake
# Prints one word:
#   expected       the run ended as it should (0; 137 for one the soak kills)
#   retry          Wine's own start-up failed on a first attempt: run it once more
#   wine-start-up  Wine's own start-up failed again, on the retry
#   unexpected     anything else: a fault of the producer, the library or the camera's feed
# A Wine process whose own start-up fails (its server unreachable, resources short) exits with 1
# after writing a "wine: ..." or "wine client error: ..." line, before the program's own code
# runs. A run that got as far as the producer's code (which writes "vcam-producer: ..." even when
# quiet, whenever it fails) or that crashed (Wine's "wine: Unhandled ..." report) is never that.
cmake_minimum_required(VERSION 3.25)

foreach(input STATUS EXPECTED ATTEMPT OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "JudgeProducerRun: give -D${input}")
  endif()
endforeach()

if(STATUS STREQUAL EXPECTED)
  set(verdict expected)
else()
  set(lines)
  if(EXISTS "${OUTPUT}")
    # The start of the output is enough: Wine's start-up says what it has to say first.
    file(STRINGS "${OUTPUT}" lines LIMIT_INPUT 65536)
  endif()
  set(wine_start_up FALSE)
  set(program_ran FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^vcam-producer:" OR line MATCHES "^wine: Unhandled")
      set(program_ran TRUE)
    elseif(line MATCHES "^wine: " OR line MATCHES "^wine client error")
      set(wine_start_up TRUE)
    endif()
  endforeach()
  if(STATUS STREQUAL "1" AND wine_start_up AND NOT program_ran)
    if(ATTEMPT STREQUAL "1")
      set(verdict retry)
    else()
      set(verdict wine-start-up)
    endif()
  else()
    set(verdict unexpected)
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${verdict})
