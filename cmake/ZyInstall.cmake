# What `cmake --install build --prefix P` installs:
#   P/bin/                      the program folder, laid out as build/bin (component "suite")
#   P/include/Zy3D/<library>/   the toolkit's public headers (component "dev")
#   P/lib/cmake/Zy3D/           the CMake package: find_package(Zy3D CONFIG) (component "dev")
# The desktop entries, the launcher and the udev rules go to the system's own folders; only the
# Debian package installs them (component "system", left out of a plain install).
include(CMakePackageConfigHelpers)

set(ZY_VERSION 1.0.0)
set(ZY_INSTALL_PROGRAM_DIR bin)
set(ZY_INSTALL_INCLUDE_DIR include/Zy3D)
set(ZY_INSTALL_CMAKE_DIR lib/cmake/Zy3D)

# The toolkit: library target, exported name, header folder below include/Zy3D.
set(ZY_TOOLKIT_LIBRARIES
  Zy3D_Render Render Render
  Zy3D_Config Config Config
  Zy3D_UI UI UI
  NqNurbsLib NqNurbs NqNurbs)

# The build reads the headers from the source folders; an installed user from include/Zy3D/<folder>.
function(zy_install_interface_includes target folder)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(mapped)
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<")
      list(APPEND mapped "${dir}")
    else()
      list(APPEND mapped "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  list(APPEND mapped "$<INSTALL_INTERFACE:${ZY_INSTALL_INCLUDE_DIR}/${folder}>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${mapped}")
endfunction()

# Installs the headers of the given source folders, keeping their names below `folder`:
# "mesh/Mesh.h" stays "mesh/Mesh.h". Tests and resources are no part of the interface.
function(zy_install_headers folder base)
  foreach(sub IN LISTS ARGN)
    if(sub STREQUAL ".")
      file(GLOB headers ${base}/*.h)
      set(dest ${ZY_INSTALL_INCLUDE_DIR}/${folder})
    else()
      file(GLOB headers ${base}/${sub}/*.h)
      set(dest ${ZY_INSTALL_INCLUDE_DIR}/${folder}/${sub})
    endif()
    if(headers)
      install(FILES ${headers} DESTINATION ${dest} COMPONENT dev)
    endif()
  endforeach()
endfunction()

set(ZY_EXPORTED)
while(ZY_TOOLKIT_LIBRARIES)
  list(POP_FRONT ZY_TOOLKIT_LIBRARIES target name folder)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  zy_install_interface_includes(${target} ${folder})
  list(APPEND ZY_EXPORTED ${target})
endwhile()

get_directory_property(ZY_RENDER_DIRS DIRECTORY ${CMAKE_SOURCE_DIR}/render DEFINITION ZY_RENDER_DIRS)
zy_install_headers(Render ${CMAKE_SOURCE_DIR}/render ${ZY_RENDER_DIRS})
# renderers/UGL.h includes the generated entry-point table.
get_directory_property(ZY_UGL_DIR DIRECTORY ${CMAKE_SOURCE_DIR}/render DEFINITION ZY_UGL_DIR)
install(FILES ${ZY_UGL_DIR}/UGLTable.h DESTINATION ${ZY_INSTALL_INCLUDE_DIR}/Render COMPONENT dev)
zy_install_headers(Config ${CMAKE_SOURCE_DIR}/configlib appconfig dental)
zy_install_headers(UI ${CMAKE_SOURCE_DIR}/ui/widgets .)
zy_install_headers(UI ${CMAKE_SOURCE_DIR}/ui/preview .)
zy_install_headers(NqNurbs ${CMAKE_SOURCE_DIR}/nurbs .)

# The toolkit's libraries sit in the program folder, beside the suite's programs that load them.
install(TARGETS ${ZY_EXPORTED} EXPORT Zy3DTargets
  LIBRARY DESTINATION ${ZY_INSTALL_PROGRAM_DIR} COMPONENT suite
  RUNTIME DESTINATION ${ZY_INSTALL_PROGRAM_DIR} COMPONENT suite)
install(EXPORT Zy3DTargets NAMESPACE Zy3D:: DESTINATION ${ZY_INSTALL_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/Zy3DConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/Zy3DConfig.cmake INSTALL_DESTINATION ${ZY_INSTALL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/Zy3DConfigVersion.cmake
  VERSION ${ZY_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/Zy3DConfig.cmake ${CMAKE_BINARY_DIR}/cmake/Zy3DConfigVersion.cmake
  DESTINATION ${ZY_INSTALL_CMAKE_DIR} COMPONENT dev)

# The rest of the program folder: the suite's own libraries and programs, and what the build
# copies beside them from resources/.
set(ZY_SUITE_TARGETS Tarn BkNURBS NcInbox ZyFirmware Zy3D_RIRArid ZySimController ZySimBootLoader
  ZyCNC ZyCamStation ZySimPanel Bk_TESTER ZySetAccessCodes ZyMeshView)
install(TARGETS ${ZY_SUITE_TARGETS}
  LIBRARY DESTINATION ${ZY_INSTALL_PROGRAM_DIR} COMPONENT suite
  RUNTIME DESTINATION ${ZY_INSTALL_PROGRAM_DIR} COMPONENT suite)
# Installed, everything loads from its own folder only. CMake's own rewrite leaves a build RUNPATH
# that the linker wrote without its empty last entry, naming the build folder; set it outright.
foreach(target ${ZY_EXPORTED} ${ZY_SUITE_TARGETS})
  string(REPLACE "@FILE@" "$<TARGET_FILE_NAME:${target}>" code
    [[file(RPATH_SET FILE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@DIR@/@FILE@" NEW_RPATH "$ORIGIN")]])
  string(REPLACE "@DIR@" "${ZY_INSTALL_PROGRAM_DIR}" code "${code}")
  install(CODE "${code}" COMPONENT suite)
endforeach()
# The installed folder stays 0644: every operator, each in a data folder of their own, reads the
# shipped access codes (salted hashes) and settings to start from them; their own copy is made
# owner-only, and so are the codes the suite sets.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${ZY_INSTALL_PROGRAM_DIR} COMPONENT suite
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The mark of an installed folder: the suite never writes there, root's run included, but works in
# the user's own data folder.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/.installed "")
install(FILES ${CMAKE_BINARY_DIR}/packaging/.installed DESTINATION ${ZY_INSTALL_PROGRAM_DIR} COMPONENT suite)

# For the Debian package only: launcher, desktop entries with the icon, udev rules.
set(ZY_PACKAGE_PREFIX /opt/zycnc)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zycnc.in ${CMAKE_BINARY_DIR}/packaging/zycnc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zycnc.desktop.in ${CMAKE_BINARY_DIR}/packaging/zycnc.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zymeshview.desktop.in ${CMAKE_BINARY_DIR}/packaging/zymeshview.desktop @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/zycnc DESTINATION /usr/bin COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zycnc.desktop ${CMAKE_BINARY_DIR}/packaging/zymeshview.desktop
  DESTINATION /usr/share/applications COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/app/Resources/app.png DESTINATION /usr/share/icons/hicolor/128x128/apps
  RENAME zycnc.png COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/resources/udev/60-zycnc.rules ${CMAKE_SOURCE_DIR}/resources/udev/60-zycnc-bootloader.rules
  DESTINATION /lib/udev/rules.d COMPONENT system EXCLUDE_FROM_ALL)
