# Application tests: screens' logic, and their views under a private X server.
if(TARGET vellora_app)
  # Linked whole, as the program is: editors register their workspace modes from their own files.
  vellora_add_test_dir(app "$<LINK_LIBRARY:WHOLE_ARCHIVE,vellora_app>")
endif()

# The update checker's suite serves its manifests over TLS with cpp-httplib (built with OpenSSL).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib openssl)
if(TARGET services_desktop_update_checker_test)
  target_link_libraries(services_desktop_update_checker_test PRIVATE PkgConfig::HTTPLIB)
endif()

# The start-up test runs the real program as well.
if(TARGET app_shell_startup_window_test)
  add_dependencies(app_shell_startup_window_test Vellora-PDF-Solution)
endif()

# The application's windows in these suites find the product's icon and badge beside the test programs.
file(COPY ${PROJECT_SOURCE_DIR}/assets DESTINATION ${CMAKE_CURRENT_BINARY_DIR})
