# Real LaTeX documents that TeX Live installs, and fixtures of the engine's
# drivers, typeset by the engine and by Debian's pdflatex and compared (exit
# status, pdftotext text, word boxes within 0.01 bp, named destinations,
# outlines, font descriptors and font dictionaries):
# one test per row of the script's table.
if(NOT TARGET zktex OR NOT TARGET zktex_formats)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()
foreach(row IN ITEMS sample2e small2e koma-letter scrjura tstlmt1 verbtest amsrefs biblatex-hyperref
                     biblatex-localization cm-super-sizes shared-glyphs turned-text turned-steep turned-boxes
                     turned-floats psnfss-fonts color expl3-colour pdfbookmark hyperref-outlines bookmark-package
                     scrlayer generated-10 generated-100 generated-500)
  add_test(NAME tex.documents.${row}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/compare-documents-with-pdflatex.py
            $<TARGET_FILE:zktex> ${row})
  set_tests_properties(tex.documents.${row} PROPERTIES LABELS "engine;oracle" TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
endforeach()
# Pages drawn alike are finished alike, whichever batch rewrote their text.
add_test(NAME tex.documents.alike-pages
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/alike-pages.py $<TARGET_FILE:zktex>)
set_tests_properties(tex.documents.alike-pages PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77
  ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
# The fixtures' colours, pixel by pixel, and their links' areas and looks.
foreach(fixture IN ITEMS color expl3-colour pdfbookmark)
  add_test(NAME tex.documents.specials.${fixture}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/engine/output/compare-specials-with-pdflatex.py
            $<TARGET_FILE:zktex> ${CMAKE_CURRENT_LIST_DIR}/${fixture}.tex)
  set_tests_properties(tex.documents.specials.${fixture} PROPERTIES LABELS "engine;oracle" TIMEOUT 300
    SKIP_RETURN_CODE 77 ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
endforeach()
# Garbage in driver specials: reported by name, no crash, the page drawn.
add_test(NAME tex.documents.bad-specials
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bad-specials.sh $<TARGET_FILE:zktex>)
set_tests_properties(tex.documents.bad-specials PROPERTIES LABELS "engine;oracle" TIMEOUT 120 SKIP_RETURN_CODE 77
  ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
# A font without a drawable form: a TeX error by name and status 1, the
# rest of the page drawn.
add_test(NAME tex.documents.undrawable-font
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/undrawable-font.sh $<TARGET_FILE:zktex>)
set_tests_properties(tex.documents.undrawable-font PROPERTIES LABELS "engine;oracle" TIMEOUT 120
  SKIP_RETURN_CODE 77 ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
# A font with only METAFONT sources: drawn from its bitmaps (mktexpk at
# 600dpi) as pdflatex draws it; a damaged PK file is a TeX error.
add_test(NAME tex.documents.metafont-bitmaps
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/metafont-bitmaps.sh $<TARGET_FILE:zktex>)
set_tests_properties(tex.documents.metafont-bitmaps PROPERTIES LABELS "engine;oracle" TIMEOUT 300
  SKIP_RETURN_CODE 77 ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
