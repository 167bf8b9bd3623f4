# Hostile inputs through zktex, zkbibtex and zkmakeindex end to end, beside
# pdflatex: each ends with its message and exit status and the engine writes
# the rest of the document. It needs the build's LaTeX format.
if(NOT TARGET zktex OR NOT TARGET zkbibtex OR NOT TARGET zkmakeindex OR NOT TARGET zktex_formats)
  return()
endif()
add_test(NAME tex.hostile.inputs
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/hostile-inputs.sh $<TARGET_FILE:zktex> $<TARGET_FILE:zkbibtex>
          $<TARGET_FILE:zkmakeindex> ${ZK_FORMATS_DIR})
set_tests_properties(tex.hostile.inputs PROPERTIES LABELS "engine;oracle" TIMEOUT 600 SKIP_RETURN_CODE 77)
# A document writing about 190 MB through \write and reading it back: the
# file as pdflatex writes it, zktex's peak within twice pdflatex's.
add_test(NAME tex.write.streaming
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/write-streaming.py $<TARGET_FILE:zktex> ${ZK_FORMATS_DIR})
set_tests_properties(tex.write.streaming PROPERTIES LABELS "engine;oracle" TIMEOUT 600 SKIP_RETURN_CODE 77
                     RUN_SERIAL TRUE)
