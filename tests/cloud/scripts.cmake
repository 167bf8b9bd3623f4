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
  # Seeds whose shapes once failed, beside the first five: 24 deletes a file
  # moved into a folder made offline, after that folder moved out of a
  # folder deleted since (the deletion went out under a stale offline id).
  add_test(NAME cloud.offline-changes.shapes
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cloud/check_offline_changes.py $<TARGET_FILE:zkcloud>
            --seeds 1 --first-seed 24)
  set_tests_properties(cloud.offline-changes.shapes PROPERTIES LABELS "cloud;server" TIMEOUT 900)
endif()
# zkcloud imports a folder (TeX Live's sample2e.tex, its PDF, a PNG, a .bib,
# a subfolder, hidden items) into a project of the stand-in service: kinds,
# stored texts, the texts on the collaboration server and the asset server's
# copy checked; bad input refused.
if(Python3_Interpreter_FOUND)
  add_test(NAME cloud.import
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cloud/check_import.py $<TARGET_FILE:zkcloud>)
  set_tests_properties(cloud.import PROPERTIES LABELS "cloud;server" TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
