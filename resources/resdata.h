// The data resources and string tables compiled into every driver DLL.
#pragma once
#include "platform/kernel/modres.h"

extern const QvResource qvResources[];
extern const uint32_t qvResourceCount;
