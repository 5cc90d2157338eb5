// The data resources and string tables compiled into every driver DLL.
#pragma once
#include "platform/kernel/modres.h"

extern const QvResource qvResources[];
extern const uint32_t qvResourceCount;

// The dialog templates and their strings, compiled into the user-interface DLLs only.
extern const QvResource qvUiResources[];
extern const uint32_t qvUiResourceCount;
