# The soak's judgement of its producer runs (tools/soak/JudgeProducerRun.cmake and
# ReportProducerRuns.cmake), over runs as Wine and the producer end them. CMake script mode:
#   cmake -DSOAK=<tools/soak> -DWORK=<scratch folder> -P soak_producer_verdicts_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(errors "")

# judge(STATUS EXPECTED ATTEMPT TEXT OUT): the judge's word for a run that wrote TEXT.
function(judge status expected attempt text out)
  string(MD5 name "${status}-${expected}-${attempt}-${text}")
  file(WRITE "${WORK}/${name}.log" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSTATUS=${status} -DEXPECTED=${expected} -DATTEMPT=${attempt}
                          -DOUTPUT=${WORK}/${name}.log -P ${SOAK}/JudgeProducerRun.cmake
                  OUTPUT_VARIABLE word RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    set(word "failed: ${result}")
  endif()
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

set(start_up "wine: could not load kernel32.dll, status c0000135\n")
set(client "wine client error:24: write: Bad file descriptor\n")
set(crash "wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001000 (thread 0024), starting debugger...\n")
set(refused "vcam-producer: cannot create the feed \"ParvolkCloudVirtualCamera\": another producer owns the feed\n")
# Each case: status, expected status, attempt, what the run wrote (a variable's name or "none"),
# the word, and why.
set(cases
  "0|0|1|none|expected|a run that ended with its time"
  "137|137|1|none|expected|a run the soak killed"
  "1|137|1|start_up|retry|Wine's start-up failed before the kill"
  "1|0|1|client|retry|Wine could not reach its server"
  "1|0|2|start_up|wine-start-up|the retry failed the same way"
  "1|0|1|refused|unexpected|the producer itself failed"
  "1|0|1|crash|unexpected|a crash is no start-up"
  "1|0|1|none|unexpected|a failure that says nothing"
  "4|0|1|start_up|unexpected|a start-up failure exits with 1 only"
  "0|137|1|none|unexpected|a run that should have been killed ended by itself"
  "1|0|1|start_up+refused|unexpected|the producer ran after Wine's message"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 status)
  list(GET fields 1 expected)
  list(GET fields 2 attempt)
  list(GET fields 3 texts)
  list(GET fields 4 want)
  list(GET fields 5 why)
  set(text "")
  if(NOT texts STREQUAL "none")
    string(REPLACE "+" ";" texts "${texts}")
    foreach(t IN LISTS texts)
      string(APPEND text "${${t}}")
    endforeach()
  endif()
  judge(${status} ${expected} ${attempt} "${text}" got)
  if(NOT got STREQUAL want)
    string(APPEND errors "judge, ${why}: got '${got}', expected '${want}'\n")
  endif()
endforeach()

# The report: a retried start-up passes but is shown with what Wine wrote; a fault and a start-up
# that failed twice fail the soak, each named, the fault with what the producer wrote.
file(WRITE "${WORK}/retried.log" "${start_up}")
file(WRITE "${WORK}/after.log" "")
file(WRITE "${WORK}/fault.log" "${refused}")
file(WRITE "${WORK}/twice.log" "${client}")
file(WRITE "${WORK}/runs.tsv"
  "720p, closed at its end\t0\t0\t4\texpected\t${WORK}/none.log\n"
  "720p, killed mid-run\t1\t137\t9\tretry\t${WORK}/retried.log\n"
  "720p, killed mid-run\t137\t137\t11\texpected\t${WORK}/after.log\n"
  "240p at 60 fps\t4\t0\t20\tunexpected\t${WORK}/fault.log\n"
  "480p, frozen after 20 frames\t1\t0\t31\tretry\t${WORK}/twice.log\n"
  "480p, frozen after 20 frames\t1\t0\t32\twine-start-up\t${WORK}/twice.log\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DRUNS=${WORK}/runs.tsv -DFAILURES=${WORK}/failures.txt
                        -P ${SOAK}/ReportProducerRuns.cmake
                OUTPUT_VARIABLE report RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  string(APPEND errors "the report failed: ${result}\n")
endif()
foreach(expected_text
    "producer runs             6:"
    "2 x 720p, killed mid-run"
    "0 x1, 1 x3, 4 x1, 137 x1 (137 = killed)"
    "at 9 s: 720p, killed mid-run: Wine's start-up failed (exit status 1), retried once"
    "      | wine: could not load kernel32.dll, status c0000135"
    "at 20 s: 240p at 60 fps: ended with 4, expected 0"
    "      | vcam-producer: cannot create the feed"
    "at 32 s: 480p, frozen after 20 frames: Wine's start-up failed again, on the retry"
    "      | wine client error:24: write: Bad file descriptor")
  string(FIND "${report}" "${expected_text}" at)
  if(at EQUAL -1)
    string(APPEND errors "the report lacks '${expected_text}'\n")
  endif()
endforeach()
file(READ "${WORK}/failures.txt" failures)
set(expected_failures "at 20 s, 240p at 60 fps ended with 4 (expected 0)\nat 32 s, 480p, frozen after 20 frames: Wine's start-up failed twice in a row\n")
if(NOT failures STREQUAL expected_failures)
  string(APPEND errors "the failures are:\n${failures}expected:\n${expected_failures}")
endif()

# Every run as it should be: no failure at all.
file(WRITE "${WORK}/good.tsv" "720p, closed at its end\t0\t0\t4\texpected\t${WORK}/none.log\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DRUNS=${WORK}/good.tsv -DFAILURES=${WORK}/good-failures.txt
                        -P ${SOAK}/ReportProducerRuns.cmake OUTPUT_QUIET RESULT_VARIABLE result)
file(READ "${WORK}/good-failures.txt" failures)
if(NOT result EQUAL 0 OR NOT failures STREQUAL "")
  string(APPEND errors "a soak of good runs failed: ${result} '${failures}'\n")
endif()

if(errors)
  message(FATAL_ERROR "${errors}")
endif()
message(STATUS "the soak's producer verdicts are as documented")
