// The device mode a printer's driver works with, as the settings library of each build makes
// it: the caller's device mode (or none) merged into the stored or default one, validated.
// Built once per build into its own shared library, so that both builds' settings live side by
// side in printhost.
#pragma once
#include "platform/winnt.h"

extern "C" {
// Writes the working device mode (public and private part) of the build for the printer into
// out; the number of bytes written, 0 when the driver cannot be loaded, the printer's settings
// cannot be read or out is too small. caller may be NULL; it is read only within its own
// dmSize + dmDriverExtra.
QV_API DWORD QvHostWorkingDevmode40(HANDLE printer, const DEVMODEW* caller, BYTE* out, DWORD size);
QV_API DWORD QvHostWorkingDevmode35(HANDLE printer, const DEVMODEW* caller, BYTE* out, DWORD size);
}
