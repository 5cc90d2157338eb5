// The stand-in Windows NT platform as the driver sees it.
#pragma once
#include "platform/kernel/types.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/files.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/engine/engine.h"
#include "platform/user/user.h"
