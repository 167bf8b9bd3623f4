# Comparisons of what the built-in engine ships out with etex's DVI file, on
# the corpus documents that build pages, paragraphs, lists and formulas.
if(NOT TARGET zktex)
  return()
endif()
file(GLOB ZK_TEX_RECORDS_CORPUS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/tex/corpus/pages-*.tex
  ${CMAKE_SOURCE_DIR}/tests/tex/corpus/shipout-*.tex
  ${CMAKE_SOURCE_DIR}/tests/tex/corpus/linebreak-*.tex
  ${CMAKE_SOURCE_DIR}/tests/tex/corpus/lists-*.tex
  ${CMAKE_SOURCE_DIR}/tests/tex/corpus/math-*.tex)
foreach(doc IN LISTS ZK_TEX_RECORDS_CORPUS)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME tex.records.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-records-with-etex.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(tex.records.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 120)
endforeach()
# The DVI reader that makes etex's records agrees with dvitype.
foreach(stem shipout-boxes shipout-leaders shipout-specials shipout-virtual shipout-texxet shipout-story
             shipout-rules shipout-rules-texxet)
  add_test(NAME tex.records.dvitype.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-records-with-etex.sh --dvitype
            ${CMAKE_SOURCE_DIR}/tests/tex/corpus/${stem}.tex)
  set_tests_properties(tex.records.dvitype.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 120)
endforeach()
