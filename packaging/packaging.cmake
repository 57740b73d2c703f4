# Debian package of everything the build installs, with the desktop and
# service integration below. `make package` builds it with `cpack -G DEB`.

install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/plotdesk.service
              ${CMAKE_CURRENT_LIST_DIR}/systemd/plotdesk-control.service
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/plotdesk.sysusers
        DESTINATION lib/sysusers.d RENAME plotdesk.conf)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/plotdesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/plotdesk.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(PLOTDESK_TESTS)
  add_test(NAME packaging_units_verify COMMAND ${CMAKE_CURRENT_LIST_DIR}/verify_units.sh)
  set_tests_properties(packaging_units_verify PROPERTIES SKIP_RETURN_CODE 77 LABELS unit)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plotdesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "plotdesk project")
set(CPACK_PACKAGE_CONTACT "plotdesk project <plotdesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "output station of a computer-cutting workshop")
set(CPACK_PACKAGE_DESCRIPTION
    "plotdesk reads HPGL plot files, disposes them into machine page files and
sends them to cutters over serial, parallel, TCP, controller, inkjet-cutter,
Delta and FTP links. The package holds the station (windowed or headless, with
a systemd service), the cutter and controller simulators, the motion controller
library, the plot rendering library and the HPGL plug-in for pattern CAD.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries satisfy its programs; dpkg-shlibdeps finds them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/Controller ${CMAKE_BINARY_DIR}/zuda
    ${CMAKE_BINARY_DIR}/ovhpgl ${CMAKE_BINARY_DIR}/links)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
