# Running-application detection.
kes_library(kes_app_running
  SOURCES app_running.cpp
  WIN_SOURCES app_running_win.cpp
  HOST_SOURCES app_running_host.cpp
  DEPS kes_engine_core kes_setup_main_core kes_base)

kes_test(app_running_test SOURCES app_running_test.cpp DEPS kes_app_running)
if(KES_WINDOWS)
  # Stands in for the application: holds a named mutex and sleeps (see the test).
  add_executable(app_running_helper app_running_helper.cpp)
  target_link_options(app_running_helper PRIVATE -mconsole)
  target_link_libraries(app_running_helper PRIVATE shell32)
  add_dependencies(app_running_test app_running_helper)
endif()
