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
  # The same with every merge answered with both sides' changes joined on
  # their base: no typed character may come twice.
  add_test(NAME collab.convergence-both
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/collab/check_convergence.py $<TARGET_FILE:zkcollab>
            --seeds 3 --merge both)
  set_tests_properties(collab.convergence-both PROPERTIES LABELS "collab;server" TIMEOUT 1200 SKIP_RETURN_CODE 77)
endif()
# Two zkcollab users alone type 1,900 edits each straight to the server:
# no Commits message carries a commit the server holds already (each own
# commit goes once, also after refusals), and both are at rest on the
# server's text soon after the last edit. Exit code 77 is a skip (no openssl).
if(Python3_Interpreter_FOUND)
  add_test(NAME collab.two-users-drain
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/collab/check_two_users_drain.py $<TARGET_FILE:zkcollab>)
  set_tests_properties(collab.two-users-drain PROPERTIES LABELS "collab;server" TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
# One zkcollab types without sending, then quits at once, quits offline,
# quits on a link that takes nothing, or is killed half a second later: the
# text it showed ends on the server every time (sent by the quit, or by the
# next run on the same storage). Exit code 77 is a skip (no openssl).
if(Python3_Interpreter_FOUND)
  add_test(NAME collab.quit-keeps-typing
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/collab/check_quit_keeps_typing.py $<TARGET_FILE:zkcollab>)
  set_tests_properties(collab.quit-keeps-typing PROPERTIES LABELS "collab;server" TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
# The stand-in collaboration server keeps a character outside the basic
# plane whole and refuses half a surrogate pair with Panic, staying up. Exit
# code 77 is a skip (no openssl).
if(Python3_Interpreter_FOUND)
  add_test(NAME collab.half-pairs-refused
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/collab/check_half_pairs_refused.py)
  set_tests_properties(collab.half-pairs-refused PROPERTIES LABELS "collab;server" TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
