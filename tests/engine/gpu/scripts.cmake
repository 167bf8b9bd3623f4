# Pages recorded for the viewer and drawn to PNG at 144 dpi, by the
# processor's drawing and by OpenGL (Mesa's llvmpipe through a surfaceless EGL
# display where there is no GPU), compared with pdftoppm -r 144 of the same
# run's PDF and, for every document pdflatex (pdftex for plain TeX) can
# typeset, of pdflatex's PDF too, so that a fault the recording shares with
# zktex's PDF shows; the two drawings also with each other.
if(NOT TARGET zktex)
  return()
endif()
set(ZK_DRAWN_DOCUMENTS
  ${CMAKE_SOURCE_DIR}/tests/engine/output/documents/story-run.tex
  ${CMAKE_SOURCE_DIR}/tests/engine/output/documents/fonts.tex
  ${CMAKE_SOURCE_DIR}/tests/engine/output/documents/maths.tex)
if(TARGET zktex_formats)
  list(APPEND ZK_DRAWN_DOCUMENTS
    ${CMAKE_SOURCE_DIR}/samples/article/article.tex
    ${CMAKE_CURRENT_LIST_DIR}/documents/systemfonts.tex
    ${CMAKE_SOURCE_DIR}/tests/engine/output/latex/amsmath.tex
    ${CMAKE_SOURCE_DIR}/tests/engine/output/latex/twocolumn.tex
    ${CMAKE_SOURCE_DIR}/tests/engine/output/pictures/nodes.tex
    ${CMAKE_CURRENT_LIST_DIR}/documents/node-text.tex
    ${CMAKE_SOURCE_DIR}/tests/engine/output/pictures/shadings.tex
    ${CMAKE_SOURCE_DIR}/tests/engine/output/pictures/plots.tex)
endif()
# One test per document makes both drawings: the processor's compared with
# pdftoppm's, OpenGL's with pdftoppm's and with the processor's (pdftoppm
# draws the PDF once for both).
# The system fonts' document uses zktex's own font loading, which pdflatex
# does not have.
foreach(doc IN LISTS ZK_DRAWN_DOCUMENTS)
  get_filename_component(stem ${doc} NAME_WE)
  set(tex_live pdflatex)
  if(stem STREQUAL "systemfonts")
    set(tex_live)
  endif()
  add_test(NAME gpu.drawn.${stem}
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare-drawn-pages-with-pdftoppm.py $<TARGET_FILE:zktex> ${doc} both
            ${tex_live})
  set_tests_properties(gpu.drawn.${stem} PROPERTIES LABELS "engine;oracle;display" TIMEOUT 300
    SKIP_RETURN_CODE 77 ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
endforeach()
