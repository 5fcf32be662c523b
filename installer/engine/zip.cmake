# Streaming ZIP reader (zip_reader.h): container parsing over zlib's inflate;
# the member-name policy (zip_names.h) and code page 437 (code_page.h) beside it.
# Portable sources build everywhere; the Win32 file source only on Windows.
set(_kes_zlib ZLIB::ZLIB)
if(KES_WINDOWS)
  # find_package(ZLIB) settles on libz.dll.a, the import library of zlib1.dll;
  # the setup is one self-contained executable, so link the static archive.
  find_library(KES_ZLIB_STATIC NAMES libz.a REQUIRED)
  set(_kes_zlib ${KES_ZLIB_STATIC})
endif()

kes_library(kes_zip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/zip_names.cpp
          ${CMAKE_CURRENT_LIST_DIR}/code_page.cpp
  WIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win/zip_source_win.cpp
  DEPS ${_kes_zlib} kes_base)
target_include_directories(kes_zip SYSTEM PUBLIC ${ZLIB_INCLUDE_DIRS})

kes_test(zip_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_names_test.cpp ${CMAKE_CURRENT_LIST_DIR}/code_page_test.cpp DEPS kes_zip)
# For a run outside CTest (which sets KES_SOURCE_DIR): where the fixtures are.
target_compile_definitions(zip_reader_test PRIVATE KES_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}")
