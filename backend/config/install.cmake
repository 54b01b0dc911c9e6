# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
# Sample backend configuration, its dll.d entry, the model feature files of
# the simulated scanners and the udev rules of the listed USB models.  The
# configuration names the feature files by their installed paths.
set(TESSEL_MODEL_DIR ${CMAKE_INSTALL_FULL_DATADIR}/sane/tessel)
configure_file(${CMAKE_CURRENT_LIST_DIR}/data/tessel.conf.in
               ${CMAKE_CURRENT_BINARY_DIR}/config/tessel.conf @ONLY)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/config/tessel.conf
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/sane.d)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/dll.d-tessel
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/sane.d/dll.d RENAME tessel)
install(FILES
          ${CMAKE_CURRENT_LIST_DIR}/data/mx3260.cfg
          ${CMAKE_CURRENT_LIST_DIR}/data/mx4010.cfg
          ${CMAKE_CURRENT_LIST_DIR}/data/office4020.cfg
          ${CMAKE_CURRENT_LIST_DIR}/data/mx5000.cfg
          ${CMAKE_CURRENT_LIST_DIR}/data/quor6000.cfg
        DESTINATION ${TESSEL_MODEL_DIR})

# udev rules generated from the configuration's USB model lines, so that the
# scanner group and the user of the local seat may open the scanners. The
# name sorts before libsane1's rules, which then treat the devices like
# their own scanners (autosuspend off, scanner-group ACL).
set(TESSEL_UDEV_RULES ${CMAKE_CURRENT_BINARY_DIR}/config/55-libsane-tessel.rules)
add_custom_command(OUTPUT ${TESSEL_UDEV_RULES}
  COMMAND ${CMAKE_COMMAND} -DCONF=${CMAKE_CURRENT_BINARY_DIR}/config/tessel.conf
          -DOUT=${TESSEL_UDEV_RULES} -P ${CMAKE_CURRENT_LIST_DIR}/udev-rules.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/config/tessel.conf ${CMAKE_CURRENT_LIST_DIR}/udev-rules.cmake
  COMMENT "Generating udev rules of the listed USB scanners")
add_custom_target(tessel-udev-rules ALL DEPENDS ${TESSEL_UDEV_RULES})

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  pkg_get_variable(TESSEL_UDEVDIR udev udevdir)
endif()
if(NOT TESSEL_UDEVDIR)
  set(TESSEL_UDEVDIR ${CMAKE_INSTALL_PREFIX}/lib/udev)
endif()
set(TESSEL_UDEV_RULES_DIR ${TESSEL_UDEVDIR}/rules.d CACHE PATH "Where udev rules are installed")
install(FILES ${TESSEL_UDEV_RULES} DESTINATION ${TESSEL_UDEV_RULES_DIR})
