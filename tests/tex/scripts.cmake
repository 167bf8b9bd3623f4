# (Only when the developer tools, zktex among them, are built.)
if(NOT TARGET zktex)
  return()
endif()
# Comparisons of the built-in engine with Debian's etex on a corpus of small
# documents. A document runs through both and their normalised transcripts
# must agree. A document that reaches a part of the engine not built yet is
# reported as skipped.
set(ZK_TEX_CORPUS_READY ON)
file(GLOB ZK_TEX_CORPUS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tex/corpus/*.tex)
foreach(doc IN LISTS ZK_TEX_CORPUS)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME tex.compare.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-with-etex.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(tex.compare.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 120 SKIP_RETURN_CODE 77)
  if(NOT ZK_TEX_CORPUS_READY)
    set_tests_properties(tex.compare.${stem} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
# zktex itself runs a document and leaves its transcript.
add_test(NAME tex.zktex.runs
  COMMAND sh -c "d=$(mktemp -d) && printf 'x\\n' > $d/doc.tex && $<TARGET_FILE:zktex> --ini $d/doc.tex; grep -q '^This is MarqelTeX' $d/doc.log && rm -rf $d")
set_tests_properties(tex.zktex.runs PROPERTIES LABELS "engine")
# Records of shipped pages compared with etex's DVI, and format round trips.
include(${CMAKE_CURRENT_LIST_DIR}/records.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/formats.cmake)
# The published TeX program woven and typeset with webmac.tex: records agree
# with etex's DVI. The program's source sits beside the checkout, where the
# tables of the engine are generated from.
set(ZK_TEX_WEB ${CMAKE_SOURCE_DIR}/../shared/reference/tex/tex.web)
if(EXISTS ${ZK_TEX_WEB})
  add_test(NAME tex.records.woven-tex-web
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/woven-tex-web.sh $<TARGET_FILE:zktex> ${ZK_TEX_WEB})
  set_tests_properties(tex.records.woven-tex-web PROPERTIES LABELS "engine;oracle" TIMEOUT 600)
endif()
