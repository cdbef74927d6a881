# Fails when a source file of a layer includes a header of a layer above it. Run by the
# build (target check_layers) with -DTOP=<source dir>. The order, from the ground up:
#   platform resources settings docmodel interp view, then print eps text measure (each
#   above view, none above another), then ui (the Qt layer of the window programs, which
#   takes nothing of the core), then the programs cli pmshell runner installer thumbnailer.
set(_rank_platform 0)
set(_rank_resources 1)
set(_rank_settings 2)
set(_rank_docmodel 3)
set(_rank_interp 4)
set(_rank_view 5)
foreach(d print eps text measure)
  set(_rank_${d} 6)
endforeach()
set(_rank_ui 7)
foreach(d cli pmshell runner installer thumbnailer)
  set(_rank_${d} 8)
endforeach()

set(_faults "")
foreach(d platform resources settings docmodel interp view print eps text measure ui)
  if(NOT IS_DIRECTORY ${TOP}/${d})
    continue()
  endif()
  file(GLOB_RECURSE _files ${TOP}/${d}/*.cpp ${TOP}/${d}/*.h ${TOP}/${d}/*.inc)
  foreach(f ${_files})
    file(STRINGS ${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9_]+/")
    foreach(line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z0-9_]+)/.*" "\\1" _to "${line}")
      if(NOT DEFINED _rank_${_to})
        continue()
      endif()
      # Beside is not below: the tools above view/ do not include one another.
      if(_rank_${_to} GREATER _rank_${d} OR
         (_rank_${_to} EQUAL 6 AND _rank_${d} EQUAL 6 AND NOT _to STREQUAL d))
        file(RELATIVE_PATH _rel ${TOP} ${f})
        string(APPEND _faults "  ${_rel} includes ${_to}/\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_faults)
  message(FATAL_ERROR "Layers only look down; these includes reach up:\n${_faults}")
endif()
