# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the PPD of the printer family where CUPS looks for drivers
# (lpinfo -m lists it as tessel/tessel-laser.ppd), next to the filter that
# keeps its installable options and supply levels up to date.
execute_process(COMMAND cups-config --datadir OUTPUT_VARIABLE TESSEL_CUPS_DATADIR
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT TESSEL_CUPS_DATADIR)
  set(TESSEL_CUPS_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/cups)
endif()
set(TESSEL_CUPS_MODEL_DIR ${TESSEL_CUPS_DATADIR}/model/tessel CACHE PATH
    "Where the PPD of the printer family is installed")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/tessel-laser.ppd
        DESTINATION ${TESSEL_CUPS_MODEL_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
