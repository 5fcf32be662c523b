# The executables: one program, built as the setup (data files appended by
# tools/pack_overlay.py) and as the uninstaller (its own version resource).
if(NOT KES_WINDOWS)
  return()
endif()

set(KESTRUNE_LEGAL_NOTICE "Copyright (C) 2026 Kestrune" CACHE STRING "Legal notice in the version resources")

kes_library(kes_setup_entry WIN_SOURCES entry.cpp
  DEPS kes_engine_install kes_uninstall kes_wizard kes_windows kes_app_running kes_consent kes_engine_ops kes_engine_core
       kes_zip kes_i18n kes_setup_main_core kes_base)

set(KES_RES_DIR ${CMAKE_SOURCE_DIR}/installer/setup_main/res)
foreach(kind setup uninstall)
  add_executable(${kind}-stub WIN32 main_win.cpp ${KES_RES_DIR}/${kind}.rc)
  target_link_libraries(${kind}-stub PRIVATE kes_setup_entry)
  target_link_options(${kind}-stub PRIVATE -municode -mwindows)
  target_include_directories(${kind}-stub PRIVATE ${KES_RES_DIR})
  set_source_files_properties(${KES_RES_DIR}/${kind}.rc PROPERTIES
    COMPILE_DEFINITIONS "KES_LEGAL_NOTICE=\"${KESTRUNE_LEGAL_NOTICE}\";KES_ICON_PATH=\"${CMAKE_SOURCE_DIR}/data/kestrune.ico\"")
endforeach()
