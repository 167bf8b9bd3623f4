# Paragraphs and hyphenation in plain TeX: INITEX with Debian's plain.tex
# and hyphen.tex, compared with etex transcript for transcript.
if(NOT TARGET zktex)
  return()
endif()
# The documents need main control, packaging, fonts and lists of the
# engine; until those run end to end the tests are registered disabled.
set(ZK_LINEBREAK_PLAIN_READY OFF)
file(GLOB ZK_LINEBREAK_PLAIN CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tex/linebreak/*.tex)
foreach(doc IN LISTS ZK_LINEBREAK_PLAIN)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME tex.linebreak.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/linebreak/compare-plain.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(tex.linebreak.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300)
  if(NOT ZK_LINEBREAK_PLAIN_READY)
    set_tests_properties(tex.linebreak.${stem} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
