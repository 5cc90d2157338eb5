// The settings library that every driver DLL carries.
#pragma once
#include "settings/records.h"
#include "settings/resource.h"
