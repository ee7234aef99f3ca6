# Runs the tests FILTER of the test program PROGRAM with an empty temporary folder and an empty home of their own,
# then fails when either holds anything: the tests clean up after themselves and never write into the home.
#   cmake -DPROGRAM=... -DFILTER=... -DSCRATCH=... -P CheckLeftovers.cmake
file(REMOVE_RECURSE "${SCRATCH}")
# The runtime folder is the session's, not the tests': Qt makes one under the temporary folder when none is set.
file(MAKE_DIRECTORY "${SCRATCH}/tmp" "${SCRATCH}/home" "${SCRATCH}/runtime")
file(CHMOD "${SCRATCH}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CACHE_HOME --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
    "TMPDIR=${SCRATCH}/tmp" "HOME=${SCRATCH}/home" "XDG_RUNTIME_DIR=${SCRATCH}/runtime" QT_QPA_PLATFORM=offscreen
    "${PROGRAM}" "--gtest_filter=${FILTER}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${FILTER} failed: ${status}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true "${SCRATCH}/tmp/*" "${SCRATCH}/home/*")
if(left)
  list(JOIN left "\n  " listed)
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${FILTER} left behind:\n  ${listed}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
