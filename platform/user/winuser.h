// The stand-in window system: windows and dialogs made from dialog templates in a module's
// resources (format in platform/user/dlgtemplate.h), the standard controls and their
// messages, message boxes, WinHelp, system colours and metrics. Nothing is shown on a
// screen: modal dialogs and message boxes are answered by the scripted user of
// platform/user/script.h, and a dialog can be dumped as text.
//
// Messages keep their Windows numbers and parameters. The window system runs on the caller's
// thread; messages are delivered synchronously (SendMessageW) or queued (PostMessageW) and
// then delivered by the modal loop of the innermost dialog, or by QvUserPump.
#pragma once
#include "platform/user/wingdi.h"

// A WNDPROC returns the message's result itself. A DLGPROC returns nonzero when it handled the
// message and zero to let the dialog's default handling run, and it puts any other result in the
// DWLP_MSGRESULT slot.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// ---- Messages
inline constexpr UINT
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B,
  WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_SYSCOLORCHANGE = 0x0015, WM_SHOWWINDOW = 0x0018,
  WM_SETCURSOR = 0x0020, WM_NEXTDLGCTL = 0x0028, WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C,
  WM_DELETEITEM = 0x002D, WM_VKEYTOITEM = 0x002E, WM_CHARTOITEM = 0x002F, WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031, WM_COMPAREITEM = 0x0039, WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E,
  WM_HELP = 0x0053, WM_CONTEXTMENU = 0x007B, WM_GETICON = 0x007F, WM_SETICON = 0x0080, WM_NCCREATE = 0x0081,
  WM_NCDESTROY = 0x0082, WM_GETDLGCODE = 0x0087, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
  WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115, WM_CTLCOLORMSGBOX = 0x0132, WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134,
  WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSCROLLBAR = 0x0137, WM_CTLCOLORSTATIC = 0x0138,
  WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205, WM_USER = 0x0400;

// ---- Window styles
inline constexpr DWORD
  WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_MINIMIZE = 0x20000000,
  WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
  WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
  WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
  WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000, WS_POPUPWINDOW = 0x80880000;
// Extended styles go in CreateWindowExW's first argument and are read back at GWL_EXSTYLE. They
// are kept apart from the WS_ style DWORD, so each must go to its own argument.
inline constexpr DWORD
  WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_NOPARENTNOTIFY = 0x00000004, WS_EX_TOPMOST = 0x00000008,
  WS_EX_TRANSPARENT = 0x00000020, WS_EX_CLIENTEDGE = 0x00000200, WS_EX_CONTEXTHELP = 0x00000400,
  WS_EX_CONTROLPARENT = 0x00010000, WS_EX_STATICEDGE = 0x00020000;
// Dialog styles
inline constexpr DWORD
  DS_ABSALIGN = 0x0001, DS_SYSMODAL = 0x0002, DS_3DLOOK = 0x0004, DS_FIXEDSYS = 0x0008, DS_NOFAILCREATE = 0x0010,
  DS_LOCALEDIT = 0x0020, DS_SETFONT = 0x0040, DS_MODALFRAME = 0x0080, DS_NOIDLEMSG = 0x0100,
  DS_SETFOREGROUND = 0x0200, DS_CONTROL = 0x0400, DS_CENTER = 0x0800, DS_CENTERMOUSE = 0x1000,
  DS_CONTEXTHELP = 0x2000;

// ---- Window data slots (GetWindowLongW/SetWindowLongW). The slots hold pointer-sized values
// here, since the driver keeps pointers in them.
inline constexpr int
  GWL_WNDPROC = -4, GWL_HINSTANCE = -6, GWL_HWNDPARENT = -8, GWL_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20,
  GWL_USERDATA = -21,
  GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_HWNDPARENT = -8, GWLP_ID = -12, GWLP_USERDATA = -21;
// These slots are a dialog's own data, used through GetWindowLongW and SetWindowLongW. A dialog
// procedure that must give a result other than handled or not stores it at DWL_MSGRESULT and
// returns TRUE.
inline constexpr int DWL_MSGRESULT = 0, DWL_DLGPROC = 4, DWL_USER = 8;
// The DWLP_ names are aliases with the same values, so code written with either set reads the same
// slots.
inline constexpr int DWLP_MSGRESULT = DWL_MSGRESULT, DWLP_DLGPROC = DWL_DLGPROC, DWLP_USER = DWL_USER;

// ---- ShowWindow, SetWindowPos, GetWindow
inline constexpr int
  SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3,
  SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8, SW_RESTORE = 9,
  SW_SHOWDEFAULT = 10;
// SWP_NOSIZE makes SetWindowPos ignore cx and cy, SWP_NOMOVE ignores x and y, and SWP_NOZORDER
// ignores after. A pure move passes SWP_NOSIZE | SWP_NOZORDER, which is 0x0005.
inline constexpr UINT
  SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
// These are the special values for SetWindowPos's after argument. The negative ones are cast
// through LONG_PTR so they fill the pointer's width and can't be mistaken for 0 or 1.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
// These are relations for GetWindow. GW_CHILD gives the first child, and repeated GW_HWNDNEXT
// walks its siblings until NULL.
inline constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
inline constexpr UINT RDW_INVALIDATE = 0x0001, RDW_ERASE = 0x0004, RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100;

// ---- Dialog results and commands
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7, IDCLOSE = 8,
             IDHELP = 9;
// IDC_STATIC labels controls that are never looked up by id. Several controls may share it, so
// GetDlgItem(dialog, IDC_STATIC) cannot single out one of them.
#define IDC_STATIC (-1)
// The DM_ messages take the first numbers from WM_USER, so a dialog's private messages should
// start above WM_USER + 2.
inline constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1, DM_REPOSITION = WM_USER + 2;
// When a default button exists, DM_GETDEFID returns DC_HASDEFID in the high word and that button's
// id in the low word. Check the high word before trusting the id.
inline constexpr WORD DC_HASDEFID = 0x534B;
// These are the bits a control returns for WM_GETDLGCODE, telling the dialog which keys the
// control keeps and what kind of control it is. Test each one with a mask.
inline constexpr UINT DLGC_WANTARROWS = 1, DLGC_WANTTAB = 2, DLGC_WANTALLKEYS = 4, DLGC_HASSETSEL = 8,
              DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20, DLGC_RADIOBUTTON = 0x40,
              DLGC_WANTCHARS = 0x80, DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;

// ---- Buttons
inline constexpr DWORD
  BS_PUSHBUTTON = 0x0000, BS_DEFPUSHBUTTON = 0x0001, BS_CHECKBOX = 0x0002, BS_AUTOCHECKBOX = 0x0003,
  BS_RADIOBUTTON = 0x0004, BS_3STATE = 0x0005, BS_AUTO3STATE = 0x0006, BS_GROUPBOX = 0x0007,
  BS_USERBUTTON = 0x0008, BS_AUTORADIOBUTTON = 0x0009, BS_OWNERDRAW = 0x000B, BS_TYPEMASK = 0x000F,
  BS_LEFTTEXT = 0x0020, BS_TEXT = 0x0000, BS_ICON = 0x0040, BS_BITMAP = 0x0080, BS_LEFT = 0x0100,
  BS_RIGHT = 0x0200, BS_CENTER = 0x0300, BS_TOP = 0x0400, BS_BOTTOM = 0x0800, BS_VCENTER = 0x0C00,
  BS_PUSHLIKE = 0x1000, BS_MULTILINE = 0x2000, BS_NOTIFY = 0x4000, BS_FLAT = 0x8000;
// BM_SETCHECK takes a BST_ value in wParam. BM_CLICK acts like a click by the user, so the parent
// receives BN_CLICKED as well.
inline constexpr UINT
  BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3, BM_SETSTYLE = 0x00F4,
  BM_CLICK = 0x00F5, BM_GETIMAGE = 0x00F6, BM_SETIMAGE = 0x00F7;
// BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE are check values. BST_PUSHED and BST_FOCUS are
// bits that BM_GETSTATE adds on top, so a state of 9 means focused and checked. Mask with 3 to get
// the check value back.
inline constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4, BST_FOCUS = 8;
// A button's notification code arrives in the high word of WM_COMMAND's wParam. The control id is
// in the low word and the control's HWND in lParam. Because BN_CLICKED is 0, a click on control
// 1001 gives a wParam of exactly 1001.
inline constexpr WORD
  BN_CLICKED = 0, BN_PAINT = 1, BN_HILITE = 2, BN_UNHILITE = 3, BN_DISABLE = 4, BN_DOUBLECLICKED = 5,
  BN_SETFOCUS = 6, BN_KILLFOCUS = 7;
// The IMAGE_ values are the type argument of LoadImageW and the wParam of BM_SETIMAGE and
// STM_SETIMAGE.
inline constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2, IMAGE_ENHMETAFILE = 3;

// ---- Edit controls
inline constexpr DWORD
  ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_MULTILINE = 0x0004, ES_UPPERCASE = 0x0008,
  ES_LOWERCASE = 0x0010, ES_PASSWORD = 0x0020, ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080,
  ES_NOHIDESEL = 0x0100, ES_OEMCONVERT = 0x0400, ES_READONLY = 0x0800, ES_WANTRETURN = 0x1000,
  ES_NUMBER = 0x2000;
// EM_LIMITTEXT and EM_SETLIMITTEXT are one message. EM_GETSEL packs the start of the selection
// into the low word of its result and the end into the high word.
inline constexpr UINT
  EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETRECT = 0x00B2, EM_SCROLLCARET = 0x00B7, EM_GETMODIFY = 0x00B8,
  EM_SETMODIFY = 0x00B9, EM_GETLINECOUNT = 0x00BA, EM_LINELENGTH = 0x00C1, EM_REPLACESEL = 0x00C2,
  EM_GETLINE = 0x00C4, EM_LIMITTEXT = 0x00C5, EM_SETLIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7,
  EM_EMPTYUNDOBUFFER = 0x00CD, EM_SETREADONLY = 0x00CF, EM_GETLIMITTEXT = 0x00D5;
// The EN_ codes travel like BN_ codes, in the high word of WM_COMMAND's wParam. EN_UPDATE comes
// before the changed text is shown, and EN_CHANGE after.
inline constexpr WORD
  EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400, EN_ERRSPACE = 0x0500,
  EN_MAXTEXT = 0x0501, EN_HSCROLL = 0x0601, EN_VSCROLL = 0x0602;

// ---- Static controls
inline constexpr DWORD
  SS_LEFT = 0x0000, SS_CENTER = 0x0001, SS_RIGHT = 0x0002, SS_ICON = 0x0003, SS_BLACKRECT = 0x0004,
  SS_GRAYRECT = 0x0005, SS_WHITERECT = 0x0006, SS_BLACKFRAME = 0x0007, SS_GRAYFRAME = 0x0008,
  SS_WHITEFRAME = 0x0009, SS_SIMPLE = 0x000B, SS_LEFTNOWORDWRAP = 0x000C, SS_OWNERDRAW = 0x000D,
  SS_BITMAP = 0x000E, SS_ETCHEDHORZ = 0x0010, SS_ETCHEDVERT = 0x0011, SS_ETCHEDFRAME = 0x0012,
  SS_TYPEMASK = 0x001F, SS_NOPREFIX = 0x0080, SS_NOTIFY = 0x0100, SS_CENTERIMAGE = 0x0200,
  SS_RIGHTJUST = 0x0400, SS_REALSIZEIMAGE = 0x0800, SS_SUNKEN = 0x1000;
// STM_SETIMAGE takes an IMAGE_ type in wParam and the image in lParam, and returns the image it
// replaced.
inline constexpr UINT STM_SETICON = 0x0170, STM_GETICON = 0x0171, STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173;
// A static control sends the STN_ codes only when it has the SS_NOTIFY style.
inline constexpr WORD STN_CLICKED = 0, STN_DBLCLK = 1, STN_ENABLE = 2, STN_DISABLE = 3;

// ---- List boxes
inline constexpr DWORD
  LBS_NOTIFY = 0x0001, LBS_SORT = 0x0002, LBS_NOREDRAW = 0x0004, LBS_MULTIPLESEL = 0x0008,
  LBS_OWNERDRAWFIXED = 0x0010, LBS_OWNERDRAWVARIABLE = 0x0020, LBS_HASSTRINGS = 0x0040,
  LBS_USETABSTOPS = 0x0080, LBS_NOINTEGRALHEIGHT = 0x0100, LBS_MULTICOLUMN = 0x0200,
  LBS_WANTKEYBOARDINPUT = 0x0400, LBS_EXTENDEDSEL = 0x0800, LBS_DISABLENOSCROLL = 0x1000, LBS_NODATA = 0x2000,
  LBS_NOSEL = 0x4000, LBS_STANDARD = 0x00A00003;
// The buffer for LB_GETTEXT must hold LB_GETTEXTLEN + 1 characters. LB_FINDSTRING and
// LB_SELECTSTRING take the index to start after in wParam, and -1 searches from the top.
inline constexpr UINT
  LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182, LB_RESETCONTENT = 0x0184,
  LB_SETSEL = 0x0185, LB_SETCURSEL = 0x0186, LB_GETSEL = 0x0187, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189,
  LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_SELECTSTRING = 0x018C, LB_GETTOPINDEX = 0x018E,
  LB_FINDSTRING = 0x018F, LB_GETSELCOUNT = 0x0190, LB_GETSELITEMS = 0x0191, LB_SETTABSTOPS = 0x0192,
  LB_SETTOPINDEX = 0x0197, LB_GETITEMRECT = 0x0198, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A,
  LB_SETCARETINDEX = 0x019E, LB_GETCARETINDEX = 0x019F, LB_SETITEMHEIGHT = 0x01A0, LB_GETITEMHEIGHT = 0x01A1,
  LB_FINDSTRINGEXACT = 0x01A2;
// These come back through SendMessageW's LRESULT, so compare them as signed values. For example,
// LB_GETCURSEL on a list with nothing selected gives LB_ERR, which is -1.
inline constexpr int LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
// LBN_ERRSPACE is -2 held in a WORD (0xFFFE), because notification codes ride in WM_COMMAND's
// 16-bit high word.
inline constexpr WORD LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5,
              LBN_ERRSPACE = 0xFFFE;

// ---- Combo boxes
inline constexpr DWORD
  CBS_SIMPLE = 0x0001, CBS_DROPDOWN = 0x0002, CBS_DROPDOWNLIST = 0x0003, CBS_OWNERDRAWFIXED = 0x0010,
  CBS_OWNERDRAWVARIABLE = 0x0020, CBS_AUTOHSCROLL = 0x0040, CBS_OEMCONVERT = 0x0080, CBS_SORT = 0x0100,
  CBS_HASSTRINGS = 0x0200, CBS_NOINTEGRALHEIGHT = 0x0400, CBS_DISABLENOSCROLL = 0x0800, CBS_UPPERCASE = 0x2000,
  CBS_LOWERCASE = 0x4000;
// The CB_ messages mirror the LB_ ones under other numbers. The buffer for CB_GETLBTEXT must hold
// CB_GETLBTEXTLEN + 1 characters.
inline constexpr UINT
  CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
  CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
  CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B, CB_FINDSTRING = 0x014C,
  CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150,
  CB_SETITEMDATA = 0x0151, CB_SETITEMHEIGHT = 0x0153, CB_GETITEMHEIGHT = 0x0154, CB_GETDROPPEDSTATE = 0x0157,
  CB_FINDSTRINGEXACT = 0x0158;
inline constexpr int CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2;
// CBN_ERRSPACE is -1 held in a WORD, for the same reason as LBN_ERRSPACE.
inline constexpr WORD
  CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5, CBN_EDITUPDATE = 6,
  CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10, CBN_ERRSPACE = 0xFFFF;

// ---- Scroll codes (also the track bar's TB_ codes, platform/user/commctrl.h)
inline constexpr WORD
  SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
  SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;

// ---- Owner drawing
inline constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
// The ODA_ bits in itemAction say why drawing is asked for, and the ODS_ bits in itemState give
// the item's state. Test both with masks.
inline constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
inline constexpr UINT
  ODS_SELECTED = 0x0001, ODS_GRAYED = 0x0002, ODS_DISABLED = 0x0004, ODS_CHECKED = 0x0008, ODS_FOCUS = 0x0010,
  ODS_DEFAULT = 0x0020, ODS_COMBOBOXEDIT = 0x1000;
// WM_DRAWITEM passes this struct by pointer in lParam. hDC and rcItem are only good while that
// message is handled, so keep no copy of the DC. In a list box, itemID can be (UINT)-1 when there
// are no items and only focus needs drawing.
typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;
// WM_MEASUREITEM's handler writes itemHeight (and itemWidth where width matters) before returning.
// The control then uses those values to lay out its items.
typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;
// WM_DELETEITEM lets the owner free whatever itemData refers to, before the item is gone.
typedef struct tagDELETEITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  HWND hwndItem;
  ULONG_PTR itemData;
} DELETEITEMSTRUCT, *PDELETEITEMSTRUCT, *LPDELETEITEMSTRUCT;

// ---- Notifications
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  // Every WM_NOTIFY struct begins with NMHDR. Read lParam as LPNMHDR first and cast to the larger
  // struct only after checking code.
  UINT code;
} NMHDR, *LPNMHDR;

// ---- Context help
inline constexpr int HELPINFO_WINDOW = 0x0001, HELPINFO_MENUITEM = 0x0002;
// WM_HELP passes this struct in lParam, and cbSize holds its size.
typedef struct tagHELPINFO {
  UINT cbSize;
  // iContextType is HELPINFO_WINDOW or HELPINFO_MENUITEM, and decides whether iCtrlId and
  // hItemHandle name a control or a menu item.
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;

// WinHelp commands
inline constexpr UINT
  HELP_CONTEXT = 0x0001, HELP_QUIT = 0x0002, HELP_INDEX = 0x0003, HELP_CONTENTS = 0x0003,
  HELP_HELPONHELP = 0x0004, HELP_SETINDEX = 0x0005, HELP_SETCONTENTS = 0x0005, HELP_CONTEXTPOPUP = 0x0008,
  HELP_FORCEFILE = 0x0009, HELP_CONTEXTMENU = 0x000A, HELP_FINDER = 0x000B, HELP_WM_HELP = 0x000C,
  HELP_SETPOPUP_POS = 0x000D, HELP_KEY = 0x0101, HELP_COMMAND = 0x0102, HELP_PARTIALKEY = 0x0105,
  HELP_MULTIKEY = 0x0201, HELP_SETWINPOS = 0x0203;

// ---- Message boxes
inline constexpr UINT
  MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_ABORTRETRYIGNORE = 0x0002, MB_YESNOCANCEL = 0x0003, MB_YESNO = 0x0004,
  MB_RETRYCANCEL = 0x0005, MB_ICONHAND = 0x0010, MB_ICONERROR = 0x0010, MB_ICONSTOP = 0x0010,
  MB_ICONQUESTION = 0x0020, MB_ICONEXCLAMATION = 0x0030, MB_ICONWARNING = 0x0030, MB_ICONASTERISK = 0x0040,
  MB_ICONINFORMATION = 0x0040, MB_DEFBUTTON1 = 0x0000, MB_DEFBUTTON2 = 0x0100, MB_DEFBUTTON3 = 0x0200,
  MB_APPLMODAL = 0x0000, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_HELP = 0x4000,
  MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000, MB_TYPEMASK = 0x000F, MB_ICONMASK = 0x00F0,
  MB_DEFMASK = 0x0F00;

// ---- System colours and metrics
inline constexpr int
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4,
  COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_3DFACE = 15, COLOR_BTNSHADOW = 16, COLOR_3DSHADOW = 16,
  COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DHILIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24;
// These are indexes for GetSystemMetrics, mostly in pairs with the X size before the Y size.
inline constexpr int
  SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4, SM_CXBORDER = 5,
  SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13,
  SM_CYCURSOR = 14, SM_CYMENU = 15, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CXSMICON = 49,
  SM_CYSMICON = 50;

// ---- Images from resources
inline constexpr UINT
  LR_DEFAULTCOLOR = 0x0000, LR_MONOCHROME = 0x0001, LR_LOADFROMFILE = 0x0010, LR_LOADTRANSPARENT = 0x0020,
  LR_DEFAULTSIZE = 0x0040, LR_LOADMAP3DCOLORS = 0x1000, LR_CREATEDIBSECTION = 0x2000, LR_SHARED = 0x8000;
// The IDI_ ids are small integers carried in pointers by MAKEINTRESOURCEW, not text. LoadIconW
// takes them with a NULL instance.
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
// IDC_ARROW shares 32512 with IDI_APPLICATION, and IDC_WAIT shares 32514 with IDI_QUESTION.
// Whether LoadCursorW or LoadIconW is called decides which kind of image is meant.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_WAIT MAKEINTRESOURCEW(32514)

// BeginPaint fills this struct and EndPaint takes back the same one. hdc is only good between the
// two calls, and rcPaint is the area that needs painting.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// PeekMessageW fills this struct, which is then passed to IsDialogMessageW or DispatchMessageW.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

// Class names of the standard controls (CreateWindowExW and dialog templates).
#define WC_BUTTONW u"Button"
#define WC_EDITW u"Edit"
#define WC_STATICW u"Static"
#define WC_LISTBOXW u"ListBox"
#define WC_COMBOBOXW u"ComboBox"
#define WC_SCROLLBARW u"ScrollBar"
#define WC_DIALOGW u"#32770"

extern "C" {

// ---- Windows
QV_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU idOrMenu, HINSTANCE instance, LPVOID param);
// After this call, IsWindow gives FALSE for the handle. Keep no handle to the window or its
// children past it.
QV_API BOOL DestroyWindow(HWND wnd);
QV_API BOOL IsWindow(HWND wnd);
QV_API LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
QV_API LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The message is handled later, so anything lParam or wParam points to must live until the message
// is delivered.
QV_API BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
QV_API BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
QV_API LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
QV_API LRESULT DefDlgProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// CallWindowProcW forwards a message to a procedure kept from the return value of
// SetWindowLongPtrW(wnd, GWLP_WNDPROC, ...). This lets a subclassed control keep its earlier
// behaviour.
QV_API LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
QV_API BOOL SetWindowTextW(HWND wnd, LPCWSTR text);
QV_API BOOL SetWindowTextA(HWND wnd, LPCSTR text);
// capacity counts the terminator and the result does not. For example, "Hello" with a capacity of
// 4 gives "Hel" and returns 3.
QV_API int GetWindowTextW(HWND wnd, LPWSTR buffer, int capacity);
QV_API int GetWindowTextA(HWND wnd, LPSTR buffer, int capacity);
// Allocate GetWindowTextLengthW + 1 characters before calling GetWindowTextW.
QV_API int GetWindowTextLengthW(HWND wnd);
// These calls return the slot's previous value, which is how a subclass saves the earlier
// procedure.
QV_API LONG_PTR SetWindowLongW(HWND wnd, int index, LONG_PTR value);
QV_API LONG_PTR GetWindowLongW(HWND wnd, int index);
QV_API LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value);
QV_API LONG_PTR GetWindowLongPtrW(HWND wnd, int index);
// The result is nonzero when the window was disabled before the call, not whether the call worked.
QV_API BOOL EnableWindow(HWND wnd, BOOL enable);
QV_API BOOL IsWindowEnabled(HWND wnd);
// The result is nonzero when the window was visible before the call.
QV_API BOOL ShowWindow(HWND wnd, int command);
QV_API BOOL IsWindowVisible(HWND wnd);
QV_API HWND GetParent(HWND wnd);
QV_API HWND SetParent(HWND wnd, HWND parent);
QV_API HWND GetWindow(HWND wnd, UINT relation);
QV_API BOOL IsChild(HWND parent, HWND wnd);
QV_API HWND GetDesktopWindow(void);
// The result is the window that had the focus before.
QV_API HWND SetFocus(HWND wnd);
QV_API HWND GetFocus(void);
QV_API HWND GetActiveWindow(void);
// GetWindowRect gives screen coordinates. GetClientRect starts at 0,0, so its right and bottom are
// the client width and height.
QV_API BOOL GetWindowRect(HWND wnd, LPRECT rect);
QV_API BOOL GetClientRect(HWND wnd, LPRECT rect);
QV_API BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint);
QV_API BOOL SetWindowPos(HWND wnd, HWND after, int x, int y, int cx, int cy, UINT flags);
QV_API BOOL ScreenToClient(HWND wnd, LPPOINT point);
QV_API BOOL ClientToScreen(HWND wnd, LPPOINT point);
// The result packs the horizontal offset added in its low word and the vertical one in its high
// word. A NULL from or to means screen coordinates.
QV_API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// A NULL rect marks the whole client area for the next WM_PAINT.
QV_API BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL erase);
QV_API BOOL UpdateWindow(HWND wnd);
QV_API BOOL RedrawWindow(HWND wnd, const RECT* rect, HRGN region, UINT flags);
// Each DC from GetDC or GetWindowDC must be given back with ReleaseDC for the same window.
QV_API HDC GetDC(HWND wnd);
QV_API HDC GetWindowDC(HWND wnd);
QV_API int ReleaseDC(HWND wnd, HDC dc);
// Call BeginPaint only while handling WM_PAINT, and pair each call with EndPaint.
QV_API HDC BeginPaint(HWND wnd, LPPAINTSTRUCT paint);
QV_API BOOL EndPaint(HWND wnd, const PAINTSTRUCT* paint);
QV_API int GetClassNameW(HWND wnd, LPWSTR buffer, int capacity);

// ---- Dialogs
QV_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
// The Indirect form takes a template already in memory (format in dlgtemplate.h), while
// CreateDialogParamW looks it up by name in instance. Both return once the dialog exists, and
// param reaches the procedure as WM_INITDIALOG's lParam.
QV_API HWND CreateDialogIndirectParamW(HINSTANCE instance, const void* templ, HWND parent, DLGPROC proc,
                                       LPARAM param);
// These do not return until the dialog ends. They give back the result that was passed to
// EndDialog.
QV_API INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
QV_API INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* templ, HWND parent, DLGPROC proc,
                                       LPARAM param);
// EndDialog sets the result. The innermost modal loop ends once the current message has been
// handled, so code after this call in the procedure still runs.
QV_API BOOL EndDialog(HWND dialog, INT_PTR result);
// The result is NULL when the dialog has no control with that id.
QV_API HWND GetDlgItem(HWND dialog, int id);
QV_API int GetDlgCtrlID(HWND wnd);
// This sends msg to GetDlgItem(dialog, id) and returns that control's result.
QV_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
QV_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
QV_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
QV_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// capacity counts the terminator, as with GetWindowTextW. The result is the number of characters
// copied.
QV_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity);
QV_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int capacity);
QV_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// translated becomes FALSE, and the result 0, when the text is not a number that fits. isSigned
// allows a leading minus sign.
QV_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
// check is a BST_ value.
QV_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
QV_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Keys: the high bit is set while the key is down (the scripted user's "hold").
enum : int {
  VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
  VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E
};
// A key that is down sets the SHORT's high bit, so the value is negative. For example,
// GetKeyState(VK_SHIFT) < 0 while Shift is held.
QV_API SHORT GetKeyState(int vk);
// check is set and every other button with an id from first to last is cleared.
QV_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
QV_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
QV_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// MapDialogRect converts the rect in place, from dialog units of that dialog's font to pixels.
QV_API BOOL MapDialogRect(HWND dialog, LPRECT rect);
QV_API LONG GetDialogBaseUnits(void);

// ---- Resources of the window system. A bitmap resource (RT_BITMAP) is a packed DIB: the
// information header, the colour table, the pixels. An icon resource is an RT_GROUP_ICON entry
// whose data is a packed DIB of the picture. With no instance, LoadIconW gives the system's
// icons (IDI_), which have no picture here.
QV_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// The narrow forms take names as narrow strings, or ids made into pointers.
QV_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
QV_API HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
QV_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// type is an IMAGE_ value and flags a set of LR_ bits. A cx and cy of 0 keep the image's own size
// unless LR_DEFAULTSIZE is given.
QV_API HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
QV_API HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
QV_API BOOL DestroyIcon(HICON icon);
QV_API BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
QV_API HCURSOR SetCursor(HCURSOR cursor);

// ---- Drawing helpers of the window system
QV_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// FrameRect draws a one-pixel border with brush just inside rect and leaves the inside untouched.
QV_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
QV_API BOOL InvertRect(HDC dc, const RECT* rect);
// A count of -1 means text is terminated. With DT_CALCRECT, nothing is drawn and rect is changed
// to the size the text needs. The result is the height of the text.
QV_API int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
QV_API BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
QV_API BOOL SetRectEmpty(LPRECT rect);
QV_API BOOL CopyRect(LPRECT dst, const RECT* src);
QV_API BOOL OffsetRect(LPRECT rect, int dx, int dy);
QV_API BOOL InflateRect(LPRECT rect, int dx, int dy);
// When the rectangles don't overlap, IntersectRect returns FALSE and leaves dst empty.
QV_API BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
// left and top are inside and right and bottom are outside. For example, {0,0,10,10} holds (0,0)
// but not (10,5).
QV_API BOOL PtInRect(const RECT* rect, POINT point);
// The result is TRUE when right <= left or bottom <= top.
QV_API BOOL IsRectEmpty(const RECT* rect);
// index is a COLOR_ value. The brush from GetSysColorBrush is shared and is not deleted by the
// caller.
QV_API DWORD GetSysColor(int index);
QV_API HBRUSH GetSysColorBrush(int index);
QV_API int GetSystemMetrics(int index);

// ---- Message boxes, beeps and help
QV_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// type is read in parts. For example, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 = 0x0124, and
// masking with MB_TYPEMASK, MB_ICONMASK and MB_DEFMASK gives 0x4, 0x20 and 0x100. The icon codes
// share bits (0x30 contains 0x10 and 0x20), so compare masked values. The result is the ID of the
// button chosen.
QV_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
QV_API BOOL MessageBeep(UINT type);
// What data holds depends on command, for example a context number for HELP_CONTEXT.
QV_API BOOL WinHelpW(HWND wnd, LPCWSTR helpFile, UINT command, ULONG_PTR data);
QV_API BOOL WinHelpA(HWND wnd, LPCSTR helpFile, UINT command, ULONG_PTR data);

// ---- Messages queued by PostMessageW
QV_API BOOL PeekMessageW(LPMSG msg, HWND wnd, UINT first, UINT last, UINT remove);
// The message goes to the procedure of msg->hwnd, and that procedure's result is returned.
QV_API LRESULT DispatchMessageW(const MSG* msg);
// When the result is TRUE, the dialog has already handled msg, so it must not be dispatched again.
QV_API BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
// This queues WM_QUIT with code in its wParam.
QV_API void PostQuitMessage(int code);

// ---- Formatting as the window system's wsprintf does: %d %i %u %x %X %c %s %% with flags
// "-", "0", "#", a width, a precision, and the l, h prefixes (%hs and %ls pick the character
// width). At most 1024 characters are written, the terminator included.
QV_API int wsprintfW(LPWSTR out, LPCWSTR format, ...);
// out must have room for 1024 characters. The result counts the characters written, not the
// terminator.
QV_API int wsprintfA(LPSTR out, LPCSTR format, ...);

}  // extern "C"

// These are values for PeekMessageW's remove argument. PM_NOREMOVE leaves the message in the queue
// for a later call.
inline constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
// These are the format bits for DrawTextW. DT_VCENTER and DT_BOTTOM take effect only together with
// DT_SINGLELINE. DT_TOP and DT_LEFT are 0, so they are chosen by leaving bits clear.
inline constexpr UINT
  DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8, DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;

// Convenience forms
#define CreateDialogW(i, t, p, f) CreateDialogParamW(i, t, p, f, 0)
// Both macros pass 0 as param, so WM_INITDIALOG's lParam is 0.
#define DialogBoxW(i, t, p, f) DialogBoxParamW(i, t, p, f, 0)
