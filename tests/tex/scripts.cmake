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
# etex runs each document once per test run for every comparison that
# needs its transcript or its DVI file (a document changed since is run
# again by the comparison itself).
set(ZK_TEX_ETEX_RUNS ${CMAKE_CURRENT_BINARY_DIR}/etex-corpus)
add_test(NAME tex.etex.corpus
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/etex-corpus.sh ${ZK_TEX_ETEX_RUNS} ${ZK_TEX_CORPUS})
set_tests_properties(tex.etex.corpus PROPERTIES LABELS "engine;oracle" TIMEOUT 600
  FIXTURES_SETUP tex.etex.corpus PROCESSORS 2)
add_test(NAME tex.compare.corpus
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-with-etex.sh --check-allowances --etex-runs ${ZK_TEX_ETEX_RUNS}
          $<TARGET_FILE:zktex> ${ZK_TEX_CORPUS})
set_tests_properties(tex.compare.corpus PROPERTIES LABELS "engine;oracle" TIMEOUT 1200 SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED tex.etex.corpus)
# The same corpus with zktex in Unicode mode, where characters print as
# themselves: compared in ^^ notation, with the differences of
# allowed-differences-unicode.txt allowed.
add_test(NAME tex.compare.corpus.unicode
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-with-etex.sh --check-allowances --unicode --etex-runs ${ZK_TEX_ETEX_RUNS}
          $<TARGET_FILE:zktex> ${ZK_TEX_CORPUS})
set_tests_properties(tex.compare.corpus.unicode PROPERTIES LABELS "engine;oracle" TIMEOUT 1200 SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED tex.etex.corpus)
# zktex itself runs a document and leaves its transcript.
add_test(NAME tex.zktex.runs
  COMMAND sh -c "d=$(mktemp -d) && printf 'x\\n' > $d/doc.tex && $<TARGET_FILE:zktex> --ini $d/doc.tex; grep -q '^This is MarqelTeX' $d/doc.log && rm -rf $d")
set_tests_properties(tex.zktex.runs PROPERTIES LABELS "engine")
# Lines longer than the buffer (a long line, \input of /dev/zero) end the run
# as they end pdftex's, without the line being read whole.
add_test(NAME tex.compare.long-lines
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/long-lines.sh $<TARGET_FILE:zktex>)
set_tests_properties(tex.compare.long-lines PROPERTIES LABELS "engine;oracle" TIMEOUT 600 SKIP_RETURN_CODE 77)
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
