# The Debian packages: `cpack -G DEB --config build/CPackConfig.cmake` makes
#   zycnc      the program folder under /opt/zycnc, the launcher, desktop entries, udev rules;
#   zycnc-dev  the toolkit's headers and CMake package (find_package(Zy3D) with /opt/zycnc on
#              CMAKE_PREFIX_PATH).
# What the suite writes (machine records, resume points, received jobs, logs, settings, access
# codes) is no file of the package: an upgrade or a removal leaves it. The shipped configuration
# files are conffiles, so changes made to them in place are kept too.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zycnc)
set(CPACK_PACKAGE_VERSION ${ZY_VERSION})
set(CPACK_PACKAGE_VENDOR "ZyCNC")
set(CPACK_PACKAGE_CONTACT "ZyCNC <support@zycnc.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drives four- and five-axis milling machines for dental restorations")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZY_PACKAGE_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL suite system dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
# The suite's own libraries sit beside its programs (RUNPATH $ORIGIN).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ZY_BIN_DIR})
set(CPACK_DEBIAN_ZYCNC_PACKAGE_NAME zycnc)
set(CPACK_DEBIAN_ZYCNC_PACKAGE_SECTION misc)
# Qt's own translations (the Yes and No of message boxes) and the glyphs of the Chinese texts.
set(CPACK_DEBIAN_ZYCNC_PACKAGE_RECOMMENDS "qttranslations5-l10n, fonts-wqy-microhei")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME zycnc-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The headers' own dependencies: Qt, GL and OpenMesh development files.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "zycnc (= ${ZY_VERSION}), qtbase5-dev, libqt5opengl5-dev, libgl-dev, libglu1-mesa-dev, libopenmesh-dev")

# Conffiles: every shipped file of config/ (found at packaging time, with their installed paths).
set(ZY_CONFFILES ${CMAKE_BINARY_DIR}/packaging/conffiles)
file(GLOB_RECURSE ZY_SHIPPED_CONFIG RELATIVE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR}/resources/config/*)
list(SORT ZY_SHIPPED_CONFIG)
list(TRANSFORM ZY_SHIPPED_CONFIG PREPEND "${ZY_PACKAGE_PREFIX}/${ZY_INSTALL_PROGRAM_DIR}/")
list(JOIN ZY_SHIPPED_CONFIG "\n" ZY_CONFFILE_LINES)
file(WRITE ${ZY_CONFFILES} "${ZY_CONFFILE_LINES}\n")
set(CPACK_DEBIAN_ZYCNC_PACKAGE_CONTROL_EXTRA ${ZY_CONFFILES})
set(CPACK_DEBIAN_ZYCNC_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
cpack_add_component_group(zycnc)
cpack_add_component_group(dev)
cpack_add_component(suite GROUP zycnc)
cpack_add_component(system GROUP zycnc)
cpack_add_component(dev GROUP dev)
