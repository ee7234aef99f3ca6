# Installs the build into a fresh prefix as the README says (stripped) and checks what a desktop finds there: the
# program on the path without its debugging symbols, its desktop entry naming it and its icon, the icon under that
# name, and the status item's symbolic icon in the icon theme folder the program offers panels (<prefix>/share/icons
# beside <prefix>/bin).
#   cmake -DBUILD_DIR=<build folder> -DPREFIX=<empty folder to install into> -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
  RESULT_VARIABLE installed OUTPUT_VARIABLE install_output ERROR_VARIABLE install_output)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${install_output}")
endif()

set(program "${PREFIX}/bin/nookery")
set(entry "${PREFIX}/share/applications/com.nookery.Nookery.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/com.nookery.Nookery.svg")
set(symbolic_icon "${PREFIX}/share/icons/hicolor/scalable/apps/com.nookery.Nookery-symbolic.svg")
foreach(installed_file "${program}" "${entry}" "${icon}" "${symbolic_icon}")
  if(NOT EXISTS "${installed_file}")
    message(FATAL_ERROR "not installed: ${installed_file}\n${install_output}")
  endif()
endforeach()
execute_process(COMMAND test -x "${program}" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "${program} is not executable")
endif()

execute_process(COMMAND readelf --section-headers "${program}" RESULT_VARIABLE read OUTPUT_VARIABLE sections)
if(NOT read EQUAL 0 OR sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "${program} keeps its debugging symbols (or readelf could not read it)")
endif()

file(STRINGS "${entry}" exec_line REGEX "^Exec=")
file(STRINGS "${entry}" icon_line REGEX "^Icon=")
if(NOT exec_line STREQUAL "Exec=nookery" OR NOT icon_line STREQUAL "Icon=com.nookery.Nookery")
  message(FATAL_ERROR "the desktop entry names '${exec_line}' and '${icon_line}'")
endif()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${entry}" RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${said}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
