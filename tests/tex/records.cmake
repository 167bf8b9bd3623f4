# Comparisons of what the built-in engine ships out with etex's DVI file, on
# the documents tests/tex/corpus/pages-*.tex and shipout-*.tex.
if(NOT TARGET zktex)
  return()
endif()
# The documents need main control, packaging and the fonts of the engine;
# until those run whole documents the engine comparisons are registered
# disabled.
set(ZK_TEX_RECORDS_READY OFF)
file(GLOB ZK_TEX_RECORDS_CORPUS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/tex/corpus/pages-*.tex
  ${CMAKE_SOURCE_DIR}/tests/tex/corpus/shipout-*.tex)
foreach(doc IN LISTS ZK_TEX_RECORDS_CORPUS)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME tex.records.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-records-with-etex.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(tex.records.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 120)
  if(NOT ZK_TEX_RECORDS_READY)
    set_tests_properties(tex.records.${stem} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
# The DVI reader that makes etex's records agrees with dvitype.
foreach(stem shipout-boxes shipout-leaders shipout-specials shipout-virtual shipout-texxet shipout-story)
  add_test(NAME tex.records.dvitype.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-records-with-etex.sh --dvitype
            ${CMAKE_SOURCE_DIR}/tests/tex/corpus/${stem}.tex)
  set_tests_properties(tex.records.dvitype.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 120)
endforeach()
