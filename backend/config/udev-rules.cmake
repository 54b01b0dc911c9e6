# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
# Writes udev rules for the USB scanners listed in the backend configuration.
#   cmake -DCONF=tessel.conf -DOUT=60-libsane-tessel.rules -P udev-rules.cmake
#
# The model lines are read the way the backend reads them: a line that is
# empty, starts with "#" or holds "=" is not a model; a model line is a first
# word, the vendor and product IDs in hexadecimal (with or without "0x"), the
# feature file and the model name, then an optional Quor flag; a line with
# fewer than five fields is skipped. Each model gets one rule that marks the
# device the way Debian's libsane1 rules mark scanners (libsane_matched), so
# that the stock scanner-group ACL and the uaccess rule of the local seat
# apply to it.
cmake_policy(VERSION 3.16)
if(NOT CONF OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DCONF=FILE -DOUT=FILE -P udev-rules.cmake")
endif()

file(READ "${CONF}" text)
# One list element per line; protect the list separator first.
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(rules "")
set(seen "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#" OR line MATCHES "=")
    continue()
  endif()
  string(REGEX MATCHALL "[^ \t]+" fields "${line}")
  list(LENGTH fields count)
  if(count LESS 5)
    continue()
  endif()
  list(GET fields 1 vid)
  list(GET fields 2 pid)
  list(GET fields 4 model)
  if(NOT vid MATCHES "^(0[xX])?([0-9a-fA-F]+)$")
    continue()
  endif()
  set(vid "${CMAKE_MATCH_2}")
  if(NOT pid MATCHES "^(0[xX])?([0-9a-fA-F]+)$")
    continue()
  endif()
  set(pid "${CMAKE_MATCH_2}")
  # udev compares the sysfs attributes as text: four lower-case digits.
  foreach(v vid pid)
    string(TOLOWER "${${v}}" digits)
    string(REGEX REPLACE "^0+" "" digits "${digits}")
    string(LENGTH "${digits}" len)
    if(len GREATER 4)
      set(${v} "")
      break()
    endif()
    while(len LESS 4)
      string(PREPEND digits "0")
      math(EXPR len "${len} + 1")
    endwhile()
    set(${v} "${digits}")
  endforeach()
  if(vid STREQUAL "" OR pid STREQUAL "")
    continue()
  endif()
  if("${vid}:${pid}" IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${vid}:${pid}")
  string(REPLACE "_" " " model "${model}")
  string(APPEND rules "# ${model}\n"
         "ATTR{idVendor}==\"${vid}\", ATTR{idProduct}==\"${pid}\", ENV{libsane_matched}=\"yes\"\n\n")
endforeach()

file(WRITE "${OUT}.tmp"
"# udev rules for the USB scanners of the tessel SANE backend.
# Generated from the model lines of the backend configuration (tessel.conf);
# do not edit. Local changes belong in /etc/udev/rules.d.
#
# A matched device gets ENV{libsane_matched}=\"yes\", like the scanners in
# libsane1's rules: the uaccess rule then gives the user of the local seat
# access, and libsane1's ACL rule the members of the group scanner.

ACTION==\"remove\", GOTO=\"libsane_tessel_rules_end\"
SUBSYSTEM!=\"usb\", GOTO=\"libsane_tessel_rules_end\"
ENV{DEVTYPE}!=\"usb_device\", GOTO=\"libsane_tessel_rules_end\"

${rules}LABEL=\"libsane_tessel_rules_end\"
")
file(RENAME "${OUT}.tmp" "${OUT}")
