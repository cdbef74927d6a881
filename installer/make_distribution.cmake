# Makes the viewer's archive of the distribution folder: the build installed into a staging
# prefix (programs stripped), zipped with the prefix's top directories as its top.
#   cmake -DBUILD=<build dir> -DSTAGE=<staging dir> -DZIP=<archive> -P make_distribution.cmake
foreach(var BUILD STAGE ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_distribution: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE} --strip
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "make_distribution: installing into ${STAGE} failed")
endif()
file(GLOB top RELATIVE ${STAGE} ${STAGE}/*)
if(NOT top)
  message(FATAL_ERROR "make_distribution: nothing was installed")
endif()
get_filename_component(dir ${ZIP} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${top}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "make_distribution: zipping ${STAGE} failed")
endif()
