// The settings library that every driver DLL carries.
#pragma once
#include "settings/records.h"
#include "settings/resource.h"
#include "settings/devmode.h"
#include "settings/formlist.h"
#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/validate.h"
