// Files of the stand-in platform. Windows paths map to folders under the platform root.
#pragma once
#include "platform/kernel/types.h"

extern "C" {
}
