# Lays out the demo program package: the stand-in executable and the files of
# tools/demo_app, with the version in _internal/version.txt.
#   cmake -DSRC=<tools/demo_app> -DEXE=<Kestrune.exe> -DOUT=<folder> -DVERSION=<x.y.z> -P layout_demo_app.cmake
foreach(v SRC EXE OUT VERSION)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "layout_demo_app.cmake: ${v} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(COPY "${SRC}/" DESTINATION "${OUT}")
file(COPY "${EXE}" DESTINATION "${OUT}")
file(WRITE "${OUT}/_internal/version.txt" "${VERSION}\n")
