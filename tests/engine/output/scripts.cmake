# PDF output of the built-in engine compared with Debian's pdftex on the same
# plain TeX documents (qpdf --check, pdfinfo, pdffonts, pdftotext,
# pdftotext -bbox, pdftoppm).
if(NOT TARGET zktex)
  return()
endif()
file(GLOB ZK_PDF_DOCUMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/documents/*.tex)
foreach(doc IN LISTS ZK_PDF_DOCUMENTS)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME output.pdf.${stem}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/compare-pdf-with-pdftex.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(output.pdf.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
# The adjustments of the text position in each line of a document of many
# cases of drift between TeX's places and the file's widths, glyph by
# glyph in whole thousandths of the size, the same as pdftex's.
add_test(NAME output.pdf.text-adjustments
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare-text-adjustments-with-pdftex.py $<TARGET_FILE:zktex>)
set_tests_properties(output.pdf.text-adjustments PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
# The same for lines after, between and around TikZ and pgf pictures,
# against pdflatex: each drawing operator of pgf's pdfTeX driver moves
# pdfTeX's origin, which the text after it is written from.
if(TARGET zktex_formats)
  add_test(NAME output.pdf.text-adjustments.pictures
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare-text-adjustments-with-pdftex.py $<TARGET_FILE:zktex> --pictures)
  set_tests_properties(output.pdf.text-adjustments.pictures PROPERTIES LABELS "engine;oracle" TIMEOUT 300
    SKIP_RETURN_CODE 77 ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
endif()
# The drivers' specials from plain TeX (colours, turns, links, images) in
# one run writing PDF and records: the sanitized build runs it (it needs no
# LaTeX format), so the page writers run under the sanitizers.
add_test(NAME output.drivers.plain
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/drivers-plain.sh $<TARGET_FILE:zktex>)
set_tests_properties(output.drivers.plain PROPERTIES LABELS "engine" TIMEOUT 300 SKIP_RETURN_CODE 77)
# The engine's PDF module found beside the program's folder, and a damaged
# one reported as an error.
add_test(NAME output.pdf-module
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/pdf-module.sh $<TARGET_FILE:zktex> $<TARGET_FILE:zktex_pdf_finish>)
set_tests_properties(output.pdf-module PROPERTIES LABELS "engine;oracle" TIMEOUT 120 SKIP_RETURN_CODE 77)
# LaTeX documents (the sample article of the README's run and three more)
# compared with Debian's pdflatex, once the build dumps the engine's LaTeX
# format. pdftotext lays out a few lines of the displays and of the lines of
# mixed sizes in another order in some of them (see compare-pdf-files.sh):
# there the characters of each page and every word box are compared, and
# the differing lines printed.
if(TARGET zktex_formats)
  foreach(entry samples/article/article.tex:reading-order amsmath.tex:reading-order twocolumn.tex:
                fontsizes.tex:reading-order)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 doc)
    list(LENGTH parts n)
    set(order)
    if(n GREATER 1)
      list(GET parts 1 order)
    endif()
    if(doc MATCHES "^samples/")
      set(doc ${CMAKE_SOURCE_DIR}/${doc})
    else()
      set(doc ${CMAKE_CURRENT_LIST_DIR}/latex/${doc})
    endif()
    get_filename_component(stem ${doc} NAME_WE)
    add_test(NAME output.pdf.latex.${stem}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/compare-latex-pdf-with-pdflatex.sh $<TARGET_FILE:zktex> ${doc} ${order})
    set_tests_properties(output.pdf.latex.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300
      SKIP_RETURN_CODE 77)
  endforeach()
endif()
# Colour, rotation, scaling and hyperlinks of LaTeX documents through the
# engine's own drivers, compared with Debian's pdflatex (links and
# destinations with qpdf --json, word places with pdftotext -bbox, colours
# and turned shapes with pdftoppm).
if(TARGET zktex_formats)
  file(GLOB ZK_SPECIALS_DOCUMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/specials/*.tex)
  list(APPEND ZK_SPECIALS_DOCUMENTS ${CMAKE_SOURCE_DIR}/samples/article/article.tex)
  foreach(doc IN LISTS ZK_SPECIALS_DOCUMENTS)
    get_filename_component(stem ${doc} NAME_WE)
    add_test(NAME output.specials.${stem}
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare-specials-with-pdflatex.py $<TARGET_FILE:zktex> ${doc})
    set_tests_properties(output.specials.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300
      SKIP_RETURN_CODE 77)
  endforeach()
endif()
# pgf and TikZ pictures through the engine's own pgf driver, compared with
# Debian's pdflatex and pgf's pdfTeX driver (qpdf --check, pdfinfo page
# sizes, the pictures' measured sizes, pdftoppm pixels, pdftotext -bbox word
# places within 0.01 bp, the font objects field by field).
if(TARGET zktex_formats)
  file(GLOB ZK_PICTURE_DOCUMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pictures/*.tex)
  foreach(doc IN LISTS ZK_PICTURE_DOCUMENTS)
    get_filename_component(stem ${doc} NAME_WE)
    add_test(NAME output.pictures.${stem}
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare-pictures-with-pdflatex.py $<TARGET_FILE:zktex> ${doc})
    set_tests_properties(output.pictures.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300
      SKIP_RETURN_CODE 77 ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
  endforeach()
endif()
if(TARGET zktex_formats)
  add_test(NAME output.pictures.bad-input
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/pictures-bad-input.sh $<TARGET_FILE:zktex>)
  set_tests_properties(output.pictures.bad-input PROPERTIES LABELS "engine;oracle" TIMEOUT 300
    SKIP_RETURN_CODE 77 ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
endif()
# Included images (PDF pages, PNG and JPEG files) through the engine's
# graphics driver, compared with Debian's pdflatex (pdfimages -list, pdfinfo,
# qpdf --check, pdftotext -bbox, pdftoppm), and files that cannot be
# included; the fixtures are made by the test.
if(TARGET zktex_formats)
  add_test(NAME output.images.compare-with-pdflatex
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/images/compare-images-with-pdflatex.py $<TARGET_FILE:zktex>)
  set_tests_properties(output.images.compare-with-pdflatex PROPERTIES LABELS "engine;oracle" TIMEOUT 300
    SKIP_RETURN_CODE 77)
endif()
# The boxes of included images against pdflatex's, to the scaled point: a
# table of bitmaps at their resolutions and PDF pages with fractional boxes,
# with graphicx's options (\showbox, SyncTeX records, pdftoppm).
if(TARGET zktex_formats)
  add_test(NAME output.images.boxes-compare-with-pdflatex
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/images/compare-image-boxes-with-pdflatex.py $<TARGET_FILE:zktex>)
  set_tests_properties(output.images.boxes-compare-with-pdflatex PROPERTIES LABELS "engine;oracle" TIMEOUT 300
    SKIP_RETURN_CODE 77)
endif()
# The built-in engine's SyncTeX file against pdflatex -synctex=1's, through
# TeX Live's synctex tool: each source line's places (view) and the source
# line of a grid of points over the text (edit). The noflag rows run both
# without the flag: only the document's \synctex asks for the file.
if(TARGET zktex_formats)
  file(GLOB ZK_SYNCTEX_DOCUMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/synctex/*.tex)
  foreach(doc IN LISTS ZK_SYNCTEX_DOCUMENTS)
    get_filename_component(stem ${doc} NAME_WE)
    add_test(NAME output.synctex.${stem}
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare-synctex-with-pdflatex.py $<TARGET_FILE:zktex> ${doc})
    set_tests_properties(output.synctex.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300
      SKIP_RETURN_CODE 77)
    add_test(NAME output.synctex.noflag.${stem}
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare-synctex-with-pdflatex.py $<TARGET_FILE:zktex> ${doc} --no-flag)
    set_tests_properties(output.synctex.noflag.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300
      SKIP_RETURN_CODE 77)
  endforeach()
endif()
