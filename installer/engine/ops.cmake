# Resilient file operations, staging/extraction/swap, removal of program files.

# Crash points (crash_point.h) stop the process at the critical steps of the
# swap for the crash tests: on in Debug builds, and never compiled into an
# optimised build (the product), whatever the cache says.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel|RelWithDebInfo)$")
  set(_kes_crash_allowed OFF)
else()
  set(_kes_crash_allowed ON)
endif()
option(KES_CRASH_HOOKS "Windows Debug builds: build the test-only crash points into the engine" ${_kes_crash_allowed})

kes_library(kes_engine_ops
  SOURCES fileops_core.cpp crash_point.cpp staging_common.cpp steps.cpp swap_plan.cpp install_plan.cpp
  WIN_SOURCES fileops.cpp staging.cpp staging_steps_win.cpp removal.cpp removal_pool.cpp
  DEPS kes_engine_core kes_zip kes_setup_main_core kes_i18n kes_base)
if(KES_WINDOWS)
  # Entries of an opened folder are opened relative to it (NtCreateFile).
  target_link_libraries(kes_engine_ops PUBLIC ntdll)
endif()
if(KES_WINDOWS AND KES_CRASH_HOOKS AND _kes_crash_allowed)
  target_compile_definitions(kes_engine_ops PUBLIC KES_CRASH_HOOKS)
endif()

kes_test(engine_ops_core_test SOURCES fileops_core_test.cpp staging_common_test.cpp DEPS kes_engine_ops)
# The step lists and the plans of the swap and the install procedure, on no
# disk: the swap runs over a file system in memory.
kes_test(engine_steps_test SOURCES steps_test.cpp swap_plan_test.cpp install_plan_test.cpp DEPS kes_engine_ops)
kes_test(engine_fileops_test SOURCES fileops_test.cpp DEPS kes_engine_ops WIN_ONLY)
# Wine cannot create Windows links, but shows a Unix symbolic link to a folder
# as a directory reparse point: a fixture made on the host lets the real Win32
# port show that it never enters one.
if(KES_WINDOWS AND CMAKE_HOST_UNIX AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  set(_kes_link_fixture ${CMAKE_CURRENT_BINARY_DIR}/unix_link_fixture)
  add_test(NAME engine_fileops_unix_link_setup COMMAND sh -c
    "rm -rf '${_kes_link_fixture}' && mkdir -p '${_kes_link_fixture}/tree/sub' '${_kes_link_fixture}/outside' && echo keep > '${_kes_link_fixture}/outside/keep.txt' && echo x > '${_kes_link_fixture}/tree/sub/f.txt' && ln -s ../outside '${_kes_link_fixture}/tree/dirlink'")
  set_tests_properties(engine_fileops_unix_link_setup PROPERTIES FIXTURES_SETUP kes_unix_link)
  add_test(NAME engine_fileops_unix_link COMMAND engine_fileops_test --gtest_filter=FileopsUnixLink.*)
  set_tests_properties(engine_fileops_unix_link PROPERTIES FIXTURES_REQUIRED kes_unix_link
    ENVIRONMENT "KES_UNIX_LINK_FIXTURE=Z:${_kes_link_fixture};WINEDEBUG=-all;WINEDLLOVERRIDES=winemenubuilder.exe=d")
endif()
kes_test(engine_staging_test SOURCES staging_test.cpp DEPS kes_engine_ops ZLIB::ZLIB WIN_ONLY)
kes_test(engine_removal_test SOURCES removal_test.cpp DEPS kes_engine_ops WIN_ONLY)

# Crash tests: a child process runs an install and is stopped at a crash
# point; the test then checks what is left and that the next install mends it.
# They link a test-only twin of the engine with the crash points built in, so
# they run in every build while the product's engine never carries them.
if(KES_WINDOWS)
  add_library(kes_engine_ops_crash STATIC fileops_core.cpp crash_point.cpp staging_common.cpp steps.cpp
              swap_plan.cpp install_plan.cpp fileops.cpp staging.cpp staging_steps_win.cpp removal.cpp removal_pool.cpp)
  target_link_libraries(kes_engine_ops_crash PUBLIC kes_engine_core kes_zip kes_setup_main_core kes_i18n kes_base ntdll)
  target_compile_definitions(kes_engine_ops_crash PUBLIC KES_CRASH_HOOKS)
  add_library(kes_engine_install_crash STATIC install.cpp)
  target_link_libraries(kes_engine_install_crash PUBLIC kes_windows kes_app_running kes_consent kes_engine_ops_crash
                        kes_engine_core kes_setup_main_core kes_i18n kes_base)

  add_executable(engine_ops_crash_child testing/crash_child.cpp)
  target_link_libraries(engine_ops_crash_child PRIVATE kes_engine_ops_crash)
  target_link_options(engine_ops_crash_child PRIVATE -mconsole -municode)
  kes_test(engine_swap_crash_test SOURCES swap_crash_test.cpp DEPS kes_engine_ops_crash ZLIB::ZLIB)
  add_dependencies(engine_swap_crash_test engine_ops_crash_child)

  # The same through the real install procedure.
  add_executable(engine_install_crash_child testing/install_crash_child.cpp)
  target_link_libraries(engine_install_crash_child PRIVATE kes_engine_install_crash)
  target_link_options(engine_install_crash_child PRIVATE -mconsole -municode)
  kes_test(engine_install_crash_test SOURCES install_crash_test.cpp DEPS kes_engine_install_crash ZLIB::ZLIB bcrypt)
  add_dependencies(engine_install_crash_test engine_install_crash_child)
endif()
