// Engine services of the kernel-mode graphics DLL: its own driver image, font metrics in it,
// and the code page.
#pragma once
#include "platform/engine/engine.h"

// The allocation tag of every block of the kernel-mode DLL ("Dqvm" in memory).
constexpr ULONG QV_ALLOC_TAG = 0x6D767144;

// Releases a driver image loaded with EngLoadModule; nothing for NULL.
void QVFreeModule(HANDLE module);
// The prebuilt metrics of a device font (resource type 522, the given id) inside the loaded
// image, or NULL; valid while the image is loaded.
PIFIMETRICS GetIFIMetrics(HANDLE module, WORD id);
// The code page the engine reports first (the OEM code page).
USHORT GETACP(void);
