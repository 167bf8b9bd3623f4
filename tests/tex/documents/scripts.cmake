# Real LaTeX documents that TeX Live installs, and fixtures of the engine's
# drivers, typeset by the engine and by Debian's pdflatex and compared (exit
# status, pdftotext text, word boxes within 0.01 bp, named destinations):
# one test per row of the script's table.
if(NOT TARGET zktex OR NOT TARGET zktex_formats)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()
foreach(row IN ITEMS sample2e small2e koma-letter scrjura tstlmt1 verbtest amsrefs biblatex-hyperref
                     biblatex-localization color
                     expl3-colour pdfbookmark)
  add_test(NAME tex.documents.${row}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/compare-documents-with-pdflatex.py
            $<TARGET_FILE:zktex> ${row})
  set_tests_properties(tex.documents.${row} PROPERTIES LABELS "engine;oracle" TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "ZKTEX_FORMATS=${CMAKE_BINARY_DIR}/formats")
endforeach()
