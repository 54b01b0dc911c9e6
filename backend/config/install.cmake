# Sample backend configuration, its dll.d entry and the model feature files of
# the simulated scanners.  The configuration names the feature files by their
# installed paths.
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
