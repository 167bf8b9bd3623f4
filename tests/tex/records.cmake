# Comparisons of what the built-in engine ships out with etex's DVI file, on
# the corpus documents that ship pages: those that say how many
# ("% pages: N" among their first lines; the transcript comparison checks
# that etex ships that many, and none for the other documents).
if(NOT TARGET zktex)
  return()
endif()
file(GLOB ZK_TEX_RECORDS_CANDIDATES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tex/corpus/*.tex)
set(ZK_TEX_RECORDS_CORPUS)
foreach(doc IN LISTS ZK_TEX_RECORDS_CANDIDATES)
  file(STRINGS ${doc} pages LIMIT_COUNT 1 REGEX "^% pages: [0-9]+$")
  if(pages)
    list(APPEND ZK_TEX_RECORDS_CORPUS ${doc})
  endif()
endforeach()
add_test(NAME tex.records.corpus
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-records-with-etex.sh --etex-runs ${ZK_TEX_ETEX_RUNS}
          $<TARGET_FILE:zktex> ${ZK_TEX_RECORDS_CORPUS})
set_tests_properties(tex.records.corpus PROPERTIES LABELS "engine;oracle" TIMEOUT 1200 SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED tex.etex.corpus)
# The DVI reader that makes etex's records agrees with dvitype.
add_test(NAME tex.records.dvitype
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-records-with-etex.sh --etex-runs ${ZK_TEX_ETEX_RUNS}
          --dvitype ${ZK_TEX_RECORDS_CORPUS})
set_tests_properties(tex.records.dvitype PROPERTIES LABELS "engine;oracle" TIMEOUT 1200 SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED tex.etex.corpus)
