# (Only when the developer tools, zktex among them, are built.)
if(NOT TARGET zktex)
  return()
endif()
# Comparisons of the built-in engine with Debian's etex on a corpus of small
# documents, each corpus run by one script that reports on every document.
# A document runs through both and their normalised transcripts must agree;
# every difference allowed on purpose must still be needed by one of them.
# A corpus whose oracle is not installed is reported as skipped (or fails
# where ZK_REQUIRE_ORACLES is set), and so is one with a document that
# reaches a part of the engine not built yet.
file(GLOB ZK_TEX_CORPUS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tex/corpus/*.tex)
add_test(NAME tex.compare.corpus
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-with-etex.sh --check-allowances $<TARGET_FILE:zktex> ${ZK_TEX_CORPUS})
set_tests_properties(tex.compare.corpus PROPERTIES LABELS "engine;oracle" TIMEOUT 1200 SKIP_RETURN_CODE 77)
# The same corpus with zktex in Unicode mode, where characters print as
# themselves: compared in ^^ notation, with the differences of
# allowed-differences-unicode.txt allowed.
add_test(NAME tex.compare.corpus.unicode
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-with-etex.sh --check-allowances --unicode $<TARGET_FILE:zktex> ${ZK_TEX_CORPUS})
set_tests_properties(tex.compare.corpus.unicode PROPERTIES LABELS "engine;oracle" TIMEOUT 1200 SKIP_RETURN_CODE 77)
# zktex itself runs a document and leaves its transcript.
add_test(NAME tex.zktex.runs
  COMMAND sh -c "d=$(mktemp -d) && printf 'x\\n' > $d/doc.tex && $<TARGET_FILE:zktex> --ini $d/doc.tex; grep -q '^This is MarqelTeX' $d/doc.log && rm -rf $d")
set_tests_properties(tex.zktex.runs PROPERTIES LABELS "engine")
# Records of shipped pages compared with etex's DVI, and format round trips.
include(${CMAKE_CURRENT_LIST_DIR}/records.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/formats.cmake)
# The published TeX program woven and typeset with webmac.tex: records agree
# with etex's DVI. The program's source sits beside the checkout, where the
# tables of the engine are generated from (ZK_TEX_WEB names it elsewhere);
# without it the test is reported as skipped.
set(ZK_TEX_WEB ${CMAKE_SOURCE_DIR}/../shared/reference/tex/tex.web CACHE FILEPATH
  "The published TeX program, woven and typeset by tex.records.woven-tex-web")
add_test(NAME tex.records.woven-tex-web
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/woven-tex-web.sh $<TARGET_FILE:zktex> ${ZK_TEX_WEB})
set_tests_properties(tex.records.woven-tex-web PROPERTIES LABELS "engine;oracle" TIMEOUT 900 SKIP_RETURN_CODE 77)
