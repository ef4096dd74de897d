# Page tests in a real browser: every tests/browser/*.test.mjs runs under node's test
# runner. They find the server binary and the source tree through the environment.
find_program(NODE_BIN node)
if(NODE_BIN AND EXISTS ${CMAKE_SOURCE_DIR}/tests/browser/node_modules/playwright-core)
  file(GLOB BROWSER_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/browser/*.test.mjs)
  foreach(t ${BROWSER_TESTS})
    get_filename_component(name ${t} NAME_WE)
    add_test(NAME browser.${name} COMMAND ${NODE_BIN} --test ${t}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/browser)
    set_tests_properties(browser.${name} PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
      ENVIRONMENT "DRILLWISE_SERVER_BIN=$<TARGET_FILE:drillwise-server>;DRILLWISE_SOURCE_ROOT=${CMAKE_SOURCE_DIR};DRILLWISE_ACCOUNT_SERVICE_BIN=$<TARGET_FILE:drillwise-account-service>")
  endforeach()
else()
  message(WARNING "node or playwright-core missing: browser tests are not registered")
endif()
