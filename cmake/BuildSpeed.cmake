# How the project keeps its build fast enough for a two-core CI machine:
# - unity builds: each library's sources are compiled in batches, so the heavy headers (the standard library,
#   Qt, nlohmann/json) are parsed once per batch instead of once per file;
# - a precompiled header per library for those same headers;
# - mold as the linker where it is installed (about twenty programs link the same large static libraries);
# - test programs and the gallery compiled for building speed (see nookery_quick_compile).
# NOOKERY_FAST_BUILD=OFF builds file by file with the default linker, which is what a single-file edit-compile
# cycle may prefer, and which shows a missing #include that a batch or the precompiled header hides.

option(NOOKERY_FAST_BUILD "Unity batches, precompiled headers and the mold linker" ON)
set(NOOKERY_UNITY_BATCH 12 CACHE STRING "Sources per unity batch")
set(NOOKERY_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch")

if(NOOKERY_FAST_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${NOOKERY_UNITY_BATCH})
  # In a batch every source is an included file, so a class of a source that holds a member of a type from that
  # source's anonymous namespace is reported as if it were declared in a header.
  add_compile_options(-Wno-subobject-linkage)
  find_program(NOOKERY_MOLD mold)
  if(NOOKERY_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

set(NOOKERY_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <filesystem> <fstream> <functional> <map>
  <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <utility> <variant> <vector>)
set(NOOKERY_PCH_JSON <nlohmann/json.hpp>)
set(NOOKERY_PCH_QTCORE <QtCore/QtCore> <QtGui/QtGui> <QtDBus/QtDBus>)
set(NOOKERY_PCH_QT ${NOOKERY_PCH_QTCORE} <QtWidgets/QtWidgets>)

# nookery_precompile(target HEADERS...): the listed header groups (STD, JSON, QTCORE, QT) precompiled for target.
function(nookery_precompile target)
  if(NOT NOOKERY_FAST_BUILD)
    return()
  endif()
  set(headers)
  foreach(group IN LISTS ARGN)
    list(APPEND headers ${NOOKERY_PCH_${group}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Test programs and the gallery: unoptimised, with line tables only (-O0 -g1), which builds them in less than
# half the time of -O2 with full debug information and still names every function and line in a failure's
# backtrace; what they drive runs in the program's own libraries, which keep the build type's flags. No
# precompiled header here: a header of Qt Widgets, QtTest and GoogleTest costs more to load than it saves in
# parsing (measured: 79 s against 45 s for one folder's tests); unity batches of NOOKERY_TEST_UNITY_BATCH files
# parse those headers once per batch instead.
macro(nookery_quick_compile)
  foreach(config RELWITHDEBINFO RELEASE)
    string(REGEX REPLACE "(^| )-O[123s]( |$)" "\\1-O0\\2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
endmacro()
