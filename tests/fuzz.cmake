# Parser fuzzing: each NeetCode capture parser and GitHub history parser runs briefly
# under libFuzzer with AddressSanitizer. Needs clang; the script builds the targets
# itself, so the rest of the build stays on the configured compiler.
find_program(DRILLWISE_FUZZ_CLANGXX NAMES clang++-14 clang++)
if(DRILLWISE_FUZZ_CLANGXX)
  add_test(NAME fuzz.parsers
           COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run.sh ${DRILLWISE_FUZZ_CLANGXX} ${CMAKE_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/fuzz 3)
  set_tests_properties(fuzz.parsers PROPERTIES TIMEOUT 600)
else()
  message(WARNING "clang++ missing: the parser fuzz targets are not registered")
endif()
