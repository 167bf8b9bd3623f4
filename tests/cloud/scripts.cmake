# zkcloud queues seeded changes to a stand-in service behind a damaging
# proxy, is killed and restarted, the service too; at rest the service's
# tree, zkcloud's and the script's model agree; a read-only cache folder
# refuses a change and sends nothing. Five seeds of 300 changes here,
# twenty by default when run by hand.
if(NOT TARGET zkcloud)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME cloud.offline-changes
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cloud/check_offline_changes.py $<TARGET_FILE:zkcloud> --seeds 5)
  set_tests_properties(cloud.offline-changes PROPERTIES LABELS "cloud;server" TIMEOUT 1800)
endif()
