# Fails when a source of the driver includes a header of the simulator (ZySim*, or a path into
# simulator/). The tests are free to: they run the driver against the simulated controller.
file(GLOB_RECURSE sources "${TARN_DIR}/src/*" "${TARN_DIR}/include/*")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](ZySim|.*simulator/)")
  if(lines)
    list(GET lines 0 first)
    message(FATAL_ERROR "${source} includes the simulator (${first}): the driver must build without it")
  endif()
endforeach()
