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
  # Seeds whose shapes once failed, beside the first five: 23 kills zkcloud
  # right after its first change, before the first index it read may have
  # reached the disk (the restarted cache may not know the project yet);
  # 24 deletes a file moved into a folder made offline, after that folder
  # moved out of a folder deleted since (the deletion went out under a stale
  # offline id).
  add_test(NAME cloud.offline-changes.shapes
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cloud/check_offline_changes.py $<TARGET_FILE:zkcloud>
            --seeds 2 --first-seed 23)
  set_tests_properties(cloud.offline-changes.shapes PROPERTIES LABELS "cloud;server" TIMEOUT 900)
endif()
# The cloud chaos run's bookkeeping of the window's insertions, against a
# stand-in editor: an insertion whose accessibility call failed after the
# window made it is never typed again (once, it was typed twice by the
# script itself and counted as the window's duplicate).
if(Python3_Interpreter_FOUND)
  add_test(NAME cloud.chaos-marks
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/ui/scripts/check_chaos_marks.py)
  set_tests_properties(cloud.chaos-marks PROPERTIES LABELS "cloud")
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
# The real window on a cloud project of the stand-in services: a keyboard
# (xdotool) types tokens, then Ctrl+Q, SIGTERM, File > Close Window (the last
# window; once more with the project's link handed twice while it loads),
# Ctrl+S and SIGKILL, or SIGKILL alone, half a second after the last key, or
# SIGKILL the moment the editor shows a run's first key;
# after the relaunch on the
# project's link the editor (AT-SPI) and the collaboration server hold every
# token once.
if(TARGET marqel AND ZK_SYSTEM_PYTHON)
  add_test(NAME marqel_cloud_keystrokes
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/with-display.sh ${ZK_SYSTEM_PYTHON}
            ${CMAKE_SOURCE_DIR}/tests/ui/scripts/marqel_cloud_keystrokes.py $<TARGET_FILE:marqel>
            $<TARGET_FILE:zkcloud>)
  set_tests_properties(marqel_cloud_keystrokes PROPERTIES LABELS "ui;display;cloud" TIMEOUT 900
                       SKIP_RETURN_CODE 77)
endif()
# The window of a cloud project while another user's 1,500 edits made during
# a cut merge into its 60,000 characters: an AT-SPI call every 100 ms, timed,
# never waits longer than the bound from the link's return until the
# window's text is the server's (or the merge sheet is up) and 3 s after.
# The probe asks every 100 ms, so a gap of 100 ms is no stall at all; the
# bound leaves room for a loaded machine, and a durable write per commit on
# the main thread (gaps of 1.6-9 s) or a font lookup per piece of the
# merge sheet (about 0.35 s) goes over it.
if(TARGET marqel AND TARGET zkcollab AND ZK_SYSTEM_PYTHON)
  add_test(NAME marqel_cloud_merge_probe
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/with-display.sh ${ZK_SYSTEM_PYTHON}
            ${CMAKE_SOURCE_DIR}/tests/ui/scripts/marqel_cloud_merge_probe.py $<TARGET_FILE:marqel>
            $<TARGET_FILE:zkcloud> $<TARGET_FILE:zkcollab> --edits 1500 --length 60000 --limit-ms 400)
  set_tests_properties(marqel_cloud_merge_probe PROPERTIES LABELS "ui;display;cloud" TIMEOUT 900
                       SKIP_RETURN_CODE 77)
endif()
