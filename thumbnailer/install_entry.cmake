# Writes the thumbnailer entry share/thumbnailers/pevola.thumbnailer at install time, when
# the installed program's path is known. Run by `cmake --install` with PEVOLA_PROGRAM (the
# installed program), PEVOLA_TEMPLATE and PEVOLA_ENTRY (the file to write) set.
#
# File managers ask one thumbnailer per type. PDF files are offered only where no other
# thumbnailer installed on this system already draws them: those made for PDF alone are
# the better choice for it.
# The program is named in Exec as the desktop entry names the viewer, by the one rule of
# platform/desktop_entry.cmake (the programs write entries by the same rule).
include("${CMAKE_CURRENT_LIST_DIR}/../platform/desktop_entry.cmake")
desktop_exec_program(EXEC "${PEVOLA_PROGRAM}")
desktop_string_value(TRYEXEC "${PEVOLA_PROGRAM}")
set(MIMETYPES "application/postscript;image/x-eps;application/x-gzpostscript;image/x-gzeps;")

get_filename_component(_own_dir "${PEVOLA_ENTRY}" DIRECTORY)
set(_dirs "${_own_dir}")
if(DEFINED ENV{XDG_DATA_DIRS} AND NOT "$ENV{XDG_DATA_DIRS}" STREQUAL "")
  string(REPLACE ":" ";" _data_dirs "$ENV{XDG_DATA_DIRS}")
else()
  set(_data_dirs /usr/local/share /usr/share)
endif()
foreach(d ${_data_dirs})
  list(APPEND _dirs "${d}/thumbnailers")
endforeach()
set(_pdf_taken "")
foreach(d ${_dirs})
  file(GLOB _entries "${d}/*.thumbnailer")
  foreach(e ${_entries})
    get_filename_component(_name "${e}" NAME)
    if(_name STREQUAL "pevola.thumbnailer")
      continue()
    endif()
    file(STRINGS "${e}" _types REGEX "^MimeType=")
    if(_types MATCHES "(=|;)application/pdf(;|$)")
      set(_pdf_taken "${e}")
    endif()
  endforeach()
endforeach()
if(_pdf_taken)
  message(STATUS "PDF thumbnails are left to ${_pdf_taken}")
else()
  string(APPEND MIMETYPES "application/pdf;")
endif()
configure_file("${PEVOLA_TEMPLATE}" "${PEVOLA_ENTRY}" @ONLY)
