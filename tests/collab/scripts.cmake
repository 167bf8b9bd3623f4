# Three zkcollab processes edit one document through a damaging proxy, with a
# client and the server killed and restarted, merges answered late while
# typing goes on; at rest all texts are the server's (hash checked in
# python) and every typed character, each unique, is where the clients'
# ledgers say; five seeds here, twenty by default when run by hand. Exit
# code 77 is a skip (no openssl).
if(NOT TARGET zkcollab)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME collab.convergence
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/collab/check_convergence.py $<TARGET_FILE:zkcollab> --seeds 5)
  set_tests_properties(collab.convergence PROPERTIES LABELS "collab;server" TIMEOUT 1200 SKIP_RETURN_CODE 77)
endif()
