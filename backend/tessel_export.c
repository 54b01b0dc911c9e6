/* SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception */
/* The shared library is made of the backend's static core; this unit only
 * gives the linker a source of its own. The exported entry points live in
 * backend/tessel.cpp and are selected by tessel.map. */
typedef int tessel_export_unit_is_not_empty;
