# Writes the first C code block of a section of the README to a file, as it stands there, so that
# the build compiles the snippet users copy. CMake script mode:
#   cmake -DREADME=<README.md> "-DSECTION=<its heading line>" -DOUT=<file.c> -P ExtractReadmeSnippet.cmake
# Fails, naming what it looked for, when the section or its code block is missing.
cmake_minimum_required(VERSION 3.25)

# after(TEXT MARKER OUT WHAT): OUT is TEXT from just after the first MARKER on; fails naming WHAT
# where there is none.
function(after text marker out what)
  string(FIND "${text}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README}: ${what}")
  endif()
  string(LENGTH "${marker}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${text}" ${at} -1 rest)
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# Read whole: the snippet's semicolons and brackets must not pass through a CMake list.
file(READ ${README} readme)
after("${readme}" "\n${SECTION}\n" section "no section \"${SECTION}\"")
after("${section}" "\n```c\n" code "the section \"${SECTION}\" has no ```c code block")
string(FIND "${code}" "\n```\n" close)
if(close EQUAL -1)
  message(FATAL_ERROR "${README}: the ```c code block of \"${SECTION}\" does not end")
endif()
math(EXPR close "${close} + 1")
string(SUBSTRING "${code}" 0 ${close} snippet)
file(WRITE ${OUT}.new "${snippet}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
