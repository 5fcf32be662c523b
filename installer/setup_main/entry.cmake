# The executables: one program, built as the setup (data files appended by
# tools/pack_overlay.py) and as the uninstaller (its own version resource).
if(NOT KES_WINDOWS)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/res/resources.cmake)

kes_library(kes_setup_entry WIN_SOURCES entry.cpp
  DEPS kes_engine_install kes_uninstall kes_wizard kes_windows kes_app_running kes_consent kes_engine_ops kes_engine_core
       kes_zip kes_i18n kes_setup_main_core kes_base)

# setup-stub and uninstall-stub are the shipped programs (KES_RELEASE: no
# development road, no wizard test hooks); setup-dev is the same setup for
# development, which takes its data files from a folder when it carries none.
foreach(exe setup-stub uninstall-stub setup-dev)
  string(REGEX REPLACE "-.*" "" kind ${exe})
  add_executable(${exe} WIN32 main_win.cpp)
  kes_add_resources(${exe} ${CMAKE_CURRENT_LIST_DIR}/res/${kind}.rc)
  target_link_libraries(${exe} PRIVATE kes_setup_entry)
  target_link_options(${exe} PRIVATE -municode -mwindows)
endforeach()
set_target_properties(setup-stub uninstall-stub PROPERTIES KES_RELEASE ON)

# The programs of a package made by ./dev package: the release programs again,
# with the package's version in their version resource. Built only on request.
set(KESTRUNE_PACKAGE_VERSION "" CACHE STRING "Version written into setup-package and uninstall-package")
if(KESTRUNE_PACKAGE_VERSION)
  foreach(kind setup uninstall)
    add_executable(${kind}-package WIN32 EXCLUDE_FROM_ALL main_win.cpp)
    kes_add_resources(${kind}-package ${CMAKE_CURRENT_LIST_DIR}/res/${kind}.rc VERSION ${KESTRUNE_PACKAGE_VERSION})
    target_link_libraries(${kind}-package PRIVATE kes_setup_entry)
    target_link_options(${kind}-package PRIVATE -municode -mwindows)
    set_target_properties(${kind}-package PROPERTIES KES_RELEASE ON)
  endforeach()
endif()

# Shipped programs carry no symbols.
foreach(exe setup-stub uninstall-stub setup-package uninstall-package)
  if(TARGET ${exe})
    target_link_options(${exe} PRIVATE -s)
  endif()
endforeach()
