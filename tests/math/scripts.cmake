# Plain TeX's mathematics (\matrix, \cases, \eqalign, \sqrt...) compared with
# Debian's etex: the document loads plain.tex, so zktex runs with plain TeX's
# folders on its search path.
if(NOT TARGET zktex)
  return()
endif()
add_test(NAME tex.compare.math-plain
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/compare-with-etex.sh
          ${CMAKE_SOURCE_DIR}/tests/math/zktex-with-plain.sh
          ${CMAKE_SOURCE_DIR}/tests/math/math-plain.tex)
set_tests_properties(tex.compare.math-plain PROPERTIES
  LABELS "engine;oracle" TIMEOUT 120
  ENVIRONMENT "ZKTEX_BIN=$<TARGET_FILE:zktex>")
