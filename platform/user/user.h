// The stand-in window system as the driver sees it: windows, dialogs, the standard and common
// controls, property sheets, the common property-sheet library interface, message boxes, the
// file-open dialog, WinHelp and program starts.
#pragma once
#include "platform/user/windef.h"
#include "platform/user/wingdi.h"
#include "platform/user/winuser.h"
#include "platform/user/commctrl.h"
#include "platform/user/commdlg.h"
#include "platform/user/compstui.h"
#include "platform/user/winddiui.h"
#include "platform/user/process.h"
