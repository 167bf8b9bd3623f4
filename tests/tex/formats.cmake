# Documents of the corpus run from a format dumped by zktex must match the
# same documents run after reading plain.tex in the same run. Documents that
# load hyphenation patterns are left out: only INITEX can load them. Both
# runs are zktex's: no oracle label.
if(NOT TARGET zktex)
  return()
endif()
file(GLOB ZK_TEX_FORMAT_CANDIDATES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tex/corpus/*.tex)
set(ZK_TEX_FORMAT_CORPUS)
foreach(doc IN LISTS ZK_TEX_FORMAT_CANDIDATES)
  file(STRINGS ${doc} patterns LIMIT_COUNT 1 REGEX "\\\\patterns *{")
  if(NOT patterns)
    list(APPEND ZK_TEX_FORMAT_CORPUS ${doc})
  endif()
endforeach()
add_test(NAME tex.format.corpus
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/format-roundtrip.sh $<TARGET_FILE:zktex> ${ZK_TEX_FORMAT_CORPUS})
set_tests_properties(tex.format.corpus PROPERTIES LABELS "engine" TIMEOUT 1200 SKIP_RETURN_CODE 77)
