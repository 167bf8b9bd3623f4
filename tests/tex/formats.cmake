# Documents of the corpus run from a format dumped by zktex must match the
# same documents run after reading plain.tex in the same run.
if(NOT TARGET zktex)
  return()
endif()
file(GLOB ZK_TEX_FORMAT_CORPUS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tex/corpus/*.tex)
foreach(doc IN LISTS ZK_TEX_FORMAT_CORPUS)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME tex.format.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tex/format-roundtrip.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(tex.format.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
