# Leaks of ours through fontconfig and the SyncTeX parser library must show
# with the leak checker's suppressions in force (tests/sanitizers/leak-plants.sh):
# in the sanitized build with its own leak checker, elsewhere (but under
# ThreadSanitizer) with LeakSanitizer's library preloaded.
if(ZK_SANITIZE STREQUAL "thread")
  return()
endif()
add_executable(leak_plants ${CMAKE_SOURCE_DIR}/tests/sanitizers/LeakPlants.cpp)
target_link_libraries(leak_plants PRIVATE zk_fontconfig_at_exit PkgConfig::FONTCONFIG PkgConfig::SYNCTEX)
set(preload)
if(NOT ZK_SANITIZE)
  find_file(ZK_LIBLSAN NAMES liblsan.so.0 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib64 /usr/lib NO_DEFAULT_PATH)
  if(ZK_LIBLSAN)
    set(preload --preload ${ZK_LIBLSAN})
  else()
    set(preload --preload missing)
  endif()
endif()
add_test(NAME sanitizers.leak-plants
  COMMAND ${CMAKE_SOURCE_DIR}/tests/sanitizers/leak-plants.sh $<TARGET_FILE:leak_plants>
          ${CMAKE_SOURCE_DIR}/tools/sanitizers/lsan.supp ${CMAKE_SOURCE_DIR}/tests/sanitizers/leaks.pdf ${preload})
set_tests_properties(sanitizers.leak-plants PROPERTIES LABELS "core" TIMEOUT 60 SKIP_RETURN_CODE 77)
