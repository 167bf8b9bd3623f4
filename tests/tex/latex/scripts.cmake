# A LaTeX article with its bibliography, typeset from the shipped latex.dgst,
# against Debian's latex and bibtex.
if(NOT TARGET zktex OR NOT TARGET zkbibtex OR NOT TARGET zktex_formats)
  return()
endif()
add_test(NAME tex.latex.article
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/article.sh $<TARGET_FILE:zktex> $<TARGET_FILE:zkbibtex> ${ZK_FORMATS_DIR})
set_tests_properties(tex.latex.article PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
# A LaTeX document with accented Latin, Greek and Chinese in UTF-8, typeset in
# Unicode mode from the shipped ulatex.dgst, against Debian's xelatex.
add_test(NAME tex.latex.unicode
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/unicode.sh $<TARGET_FILE:zktex> ${ZK_FORMATS_DIR})
set_tests_properties(tex.latex.unicode PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
# Formulas in TeX's Type 1 fonts in a Unicode-mode LaTeX document, against
# xelatex: the fonts embedded as xdvipdfmx embeds them (CFF programs).
add_test(NAME tex.latex.unicode-math
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/unicode.sh $<TARGET_FILE:zktex> ${ZK_FORMATS_DIR} unicode-math)
set_tests_properties(tex.latex.unicode-math PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
# Latin Modern's Type 1 programs drawn through an encoding file (the T1 font
# encoding) in a Unicode-mode LaTeX document, against xelatex.
add_test(NAME tex.latex.unicode-encoded
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/unicode.sh $<TARGET_FILE:zktex> ${ZK_FORMATS_DIR} unicode-encoded)
set_tests_properties(tex.latex.unicode-encoded PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
# \predisplaysize and \predisplaydirection after lines of system-font and TFM
# text, in Unicode mode against xelatex and in 8-bit mode against pdflatex.
add_test(NAME tex.latex.predisplay-size
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/predisplay-size.sh $<TARGET_FILE:zktex> ${ZK_FORMATS_DIR})
set_tests_properties(tex.latex.predisplay-size PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
# Documents beside pdflatex on the built-in engine's road: \lipsum (an input
# named with another extension), an empty document (no pages, no PDF), and in
# Unicode mode a Latin-1 document's table of contents read back.
add_test(NAME tex.latex.pdflatex-roads
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/pdflatex-roads.sh $<TARGET_FILE:zktex> ${ZK_FORMATS_DIR})
set_tests_properties(tex.latex.pdflatex-roads PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
