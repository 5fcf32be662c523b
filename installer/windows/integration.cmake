# Shortcuts, uninstall entry, scheduled-task cleanup, user data hand-over, launch.
set(_kes_windows_libs)
if(KES_WINDOWS)
  # taskschd and uuid are GUID-only archives: nothing is imported from a DLL by them.
  set(_kes_windows_libs ole32 oleaut32 uuid shell32 taskschd)
endif()

kes_library(kes_windows
  SOURCES registry.cpp tasks.cpp userdata.cpp launch.cpp
  WIN_SOURCES shortcuts.cpp registry_win.cpp tasks_win.cpp userdata_win.cpp launch_win.cpp
  HOST_SOURCES registry_host.cpp launch_host.cpp
  DEPS kes_consent kes_engine_core kes_setup_main_core kes_i18n kes_base nlohmann_json_headers ${_kes_windows_libs})

# The portable rules, natively and under Wine.
kes_test(integration_core_test
  SOURCES registry_test.cpp tasks_test.cpp userdata_test.cpp launch_test.cpp
  DEPS kes_windows)

# The Win32 and COM adapters, under Wine.
kes_test(windows_integration_test
  SOURCES shortcuts_test.cpp registry_win_test.cpp tasks_win_test.cpp userdata_win_test.cpp launch_win_test.cpp
  DEPS kes_windows
  WIN_ONLY)
if(KES_WINDOWS)
  # Stands in for the application in the launch test: writes down how it was started.
  add_executable(launch_test_child launch_test_child.cpp)
  target_link_options(launch_test_child PRIVATE -mconsole -municode)
  add_dependencies(windows_integration_test launch_test_child)
  target_compile_definitions(windows_integration_test PRIVATE
    KES_LAUNCH_TEST_CHILD="$<TARGET_FILE_NAME:launch_test_child>")
endif()

# The first language when nothing names one, under a Windows language the setup
# does not speak (Wine takes it from the Unix locale variables).
if(KES_WINDOWS AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  add_test(NAME windows_integration_test_unsupported_language
           COMMAND windows_integration_test --gtest_filter=UserData.InitialLanguageWithNothingToGoOn)
  set_tests_properties(windows_integration_test_unsupported_language PROPERTIES ENVIRONMENT
    "LC_ALL=ja_JP.UTF-8;LANG=ja_JP.UTF-8;KES_EXPECT_INITIAL_LANGUAGE=en;WINEDEBUG=-all;WINEDLLOVERRIDES=winemenubuilder.exe=d")
endif()
