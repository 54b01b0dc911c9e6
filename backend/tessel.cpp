// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The thirteen SANE entry points of the backend, each forwarding to the
// SANE interface layer. Only these symbols are exported (tessel.map).

#include <sane/sane.h>

#include "backend/SaneInterface.h"

extern "C" {

// Like every entry point below, this passes its arguments unchanged and returns the interface
// layer's status as is.
SANE_Status sane_tessel_init(SANE_Int *version_code, SANE_Auth_Callback authorize)
{
    return sane_ScanLib_init(version_code, authorize);
}

void sane_tessel_exit(void)
{
    sane_ScanLib_exit();
}

// device_list receives whatever list sane_ScanLib_get_devices builds.
SANE_Status sane_tessel_get_devices(const SANE_Device ***device_list, SANE_Bool local_only)
{
    return sane_ScanLib_get_devices(device_list, local_only);
}

SANE_Status sane_tessel_open(SANE_String_Const name, SANE_Handle *h)
{
    return sane_ScanLib_open(name, h);
}

void sane_tessel_close(SANE_Handle h)
{
    sane_ScanLib_close(h);
}

// The descriptor pointer comes straight from the interface layer, or null when it returns none.
const SANE_Option_Descriptor *sane_tessel_get_option_descriptor(SANE_Handle h, SANE_Int n)
{
    return sane_ScanLib_get_option_descriptor(h, n);
}

SANE_Status sane_tessel_control_option(SANE_Handle h, SANE_Int n, SANE_Action a, void *v,
                                       SANE_Int *info)
{
    return sane_ScanLib_control_option(h, n, a, v, info);
}

SANE_Status sane_tessel_get_parameters(SANE_Handle h, SANE_Parameters *p)
{
    return sane_ScanLib_get_parameters(h, p);
}

SANE_Status sane_tessel_start(SANE_Handle h)
{
    return sane_ScanLib_start(h);
}

// buf, max_length and length go through untouched, so the interface layer alone fills buf and sets
// *length.
SANE_Status sane_tessel_read(SANE_Handle h, SANE_Byte *buf, SANE_Int max_length, SANE_Int *length)
{
    return sane_ScanLib_read(h, buf, max_length, length);
}

void sane_tessel_cancel(SANE_Handle h)
{
    sane_ScanLib_cancel(h);
}

// Only the interface layer decides whether non-blocking mode is supported.
SANE_Status sane_tessel_set_io_mode(SANE_Handle h, SANE_Bool non_blocking)
{
    return sane_ScanLib_set_io_mode(h, non_blocking);
}

// *fd is set only by sane_ScanLib_get_select_fd.
SANE_Status sane_tessel_get_select_fd(SANE_Handle h, SANE_Int *fd)
{
    return sane_ScanLib_get_select_fd(h, fd);
}

}  // extern "C"
