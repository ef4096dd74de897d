# The backend's layers: no file includes a header of a layer above its own.
add_test(NAME layering COMMAND ${CMAKE_SOURCE_DIR}/tests/layering.sh ${CMAKE_SOURCE_DIR})
