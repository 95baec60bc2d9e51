# Runs PROGRAM, a program that needs the desktop of desktop_session.h, where
# that desktop cannot be made: no X server on PATH, an X server that refuses
# to start, a window manager that refuses to start. Each time it must end
# with a status other than 0 and say why the desktop tests cannot run, never
# pass, skip, abort or hang without its desktop. With EACH_TEST set PROGRAM
# is a test program and every test it lists is run on its own, as the test
# command runs them.
#   cmake -DPROGRAM=<file> -DSCRATCH=<folder> [-DEACH_TEST=ON] -P desktop_refusal.cmake

# Stand-ins that end at once with their own complaint, as a server that
# finds its display taken or a manager that finds no screen does.
file(REMOVE_RECURSE "${SCRATCH}")
foreach(program Xvfb openbox)
  file(MAKE_DIRECTORY "${SCRATCH}/${program}")
  file(WRITE "${SCRATCH}/${program}/${program}" "#!/bin/sh\necho \"${program} stand-in: refused to start\" >&2\nexit 1\n")
  file(CHMOD "${SCRATCH}/${program}/${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# What the program must say on standard error in each case.
set(cases
  "/nonexistent|desktop tests cannot run: Xvfb is not installed or not on PATH"
  "${SCRATCH}/Xvfb:$ENV{PATH}|desktop tests cannot run: Xvfb did not start \\(it said: Xvfb stand-in: refused to start\\)"
  "${SCRATCH}/openbox:$ENV{PATH}|desktop tests cannot run: openbox did not start on :[0-9]+ \\(it said: openbox stand-in: refused to start\\)")

set(filters "")
if(EACH_TEST)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests RESULT_VARIABLE status OUTPUT_VARIABLE listed)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests ended with ${status}")
  endif()
  string(REPLACE "\n" ";" lines "${listed}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)")
      list(APPEND filters "--gtest_filter=${suite}${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT filters)
    message(FATAL_ERROR "${PROGRAM} lists no test")
  endif()
else()
  set(filters "--")   # the program takes no arguments; run it once
endif()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 path)
  list(GET case 1 reason)
  foreach(filter IN LISTS filters)
    set(args "")
    if(NOT filter STREQUAL "--")
      set(args "${filter}")
    endif()
    # env, not cmake -E env: that one turns a death by a signal into status 1.
    # A program that ends as it should does so at once; the guard only turns
    # one that waits for a desktop it does not have into a failure.
    execute_process(COMMAND env "PATH=${path}" "${PROGRAM}" ${args}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
    if(NOT status STREQUAL "1")
      message(FATAL_ERROR "${PROGRAM} ${args} with PATH=${path} ended with ${status}, not 1:\n${out}${err}")
    endif()
    if(NOT err MATCHES "${reason}")
      message(FATAL_ERROR "${PROGRAM} ${args} with PATH=${path} did not say \"${reason}\":\n${out}${err}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
