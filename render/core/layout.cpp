// The layout state of a device: duplex, binding, rotation and pages per sheet, and the zoom
// of a layout that puts several pages on one sheet.
#include "platform/outside/spoolcmd.h"
#include "render/core/cmdtemplates.h"
#include "render/core/pdev.h"

static LONG _Smaller(LONG a, LONG b) { return a < b ? a : b; }

// a x 100 / b, 100 for a divisor that is not positive.
static LONG _Percent(LONG a, LONG b) { return b > 0 ? (LONG)((LONGLONG)a * 100 / b) : 100; }

BOOL QVLocSetPDevice(HANDLE, PDEV* pdev, const ModelRecord* model, const DeviceProperty*,
                     const DuplexLayoutBlock* block, const FormBase* forms, const PaperResource*) {
  if (!pdev || !model || !block) return FALSE;
  LayoutState& lay = pdev->layout;
  PageSettings& page = pdev->page;
  BOOL overlayOn = pdev->overlay.dwInUse != 0;
  WORD f76 = model->wFlags76;
  // Each call starts from a default LayoutState, so flags, kind, order, direction and counter from
  // an earlier set-up never carry over.
  lay = LayoutState{};
  if (block->wFlags & (1u << 2)) lay.ulFlags |= QV_LAYOUT_DUPLEX;
  if (block->dwRotate) lay.ulFlags |= QV_LAYOUT_ROTATE;
  if (block->dwStartPage) lay.ulFlags |= QV_LAYOUT_BACKSTART;
  // Both overlay flags need an overlay in use; OVERLAY_B also needs model bits 4 and 7 together.
  // QVLocTermJob acts only when both flags are set, and OVERLAY_A feeds
  // QVLocGetRestartInitializer.
  if (overlayOn && (f76 & (1u << 6))) lay.ulFlags |= QV_LAYOUT_OVERLAY_A;
  if (overlayOn && (f76 & (1u << 4)) && (f76 & (1u << 7))) lay.ulFlags |= QV_LAYOUT_OVERLAY_B;
  if (block->wFlags & (1u << 3)) lay.ulFlags |= QV_LAYOUT_ON;
  lay.ulBinding = block->wBinding;
  lay.lFrontMargin = block->sFrontMargin;
  lay.lBackMargin = block->sBackMargin;
  // With the layout off, the margins and binding are still kept, but the page zoom is left as it
  // was and kind, order and direction stay at their defaults.
  if (!(lay.ulFlags & QV_LAYOUT_ON)) return TRUE;

  // The document form in base dots, and the margins in the page's orientation.
  WORD width = 0, length = 0;
  QVGetFormMMSize((WORD)page.lPaper, forms, &width, &length);
  LONG bx = model->wXRes, by = model->wYRes;
  // Form size to dots, rounded down after taking off half a resolution, and cut to 16 bits by the
  // WORD cast: bx = 600, width = 2100 gives (1260000 - 300) / 254 = 4959.
  LONG W = (WORD)((bx * width - bx / 2) / 254), H = (WORD)((by * length - by / 2) / 254);
  BOOL portrait = page.lOrientation == DMORIENT_PORTRAIT;
  // m1 is the margin across the sheet's short side and m2 the one along its long side; a landscape
  // page swaps the model's left and top margins.
  LONG m1 = portrait ? model->wMarginLeft : model->wMarginTop;
  LONG m2 = portrait ? model->wMarginTop : model->wMarginLeft;
  LONG zx = 100, zy = 100;
  switch (block->wKind) {
    case QV_LAYOUT_TWOUP:
    case QV_LAYOUT_BINDING:
      if (portrait) {
        // Two pages share the sheet's length, so each page gets half of the length less its
        // margins. With W = 4959, H = 7014 and margins of 100: zx = 3407 * 100 / 4959 = 68 and zy
        // = 4759 * 100 / 7014 = 67.
        zx = _Percent((H - 2 * m2) / 2, W);
        zy = _Percent(W - 2 * m1, H);
      } else {
        zx = _Percent(W - 2 * m1, H);
        zy = _Percent((H - 2 * m2) / 2, W);
      }
      break;
    case QV_LAYOUT_FOURUP:
      // Four pages halve both sides of the sheet, each less twice a margin.
      zx = _Percent((W - 2 * m2) / 2, W);
      zy = _Percent((H - 2 * m1) / 2, H);
      break;
    default: break;
  }
  // The smaller percentage goes to both axes, so a page keeps its proportions. The floor of 1
  // keeps margins as large as the sheet from giving a zero or negative zoom. Kinds outside the
  // switch keep 100.
  LONG z = _Smaller(zx, zy);
  if (z < 1) z = 1;
  page.lZoomX = page.lZoomY = z;
  lay.ulKind = block->wKind;
  lay.ulOrder = block->wOrder;
  lay.ulDirection = block->wDirection;
  // The counter restarts with each set-up; LocPageSetup adds one per page, and sheet ends, page
  // origins and the binding finish all read it.
  lay.ulPageCounter = 0;
  return TRUE;
}

// ---- Job-language items

inline constexpr CHAR KMC_In[] = "\x1B\x01";
inline constexpr CHAR KMC_SP[] = "@KMC ";
inline constexpr CHAR KMC_AC_SEL[] = "SE ";
inline constexpr CHAR KMC_AC_SET[] = "SET";
inline constexpr CHAR KMC_AC_ENT[] = "EN ";
inline constexpr CHAR KMC_AC_STARTJOB[] = "SJ ";
inline constexpr CHAR KMC_AC_ENDJOB[] = "EJ";
inline constexpr CHAR KMC_LANG[] = "LA=ORDAL";
inline constexpr CHAR KMC_JOBID[] = "ID=%s";
inline constexpr CHAR KMC_TERM_LF[] = "\x0A";
inline constexpr CHAR KMC_SET_PU[] = " PU=";
inline constexpr CHAR KMC_SET_PS[] = " PS=";
inline constexpr CHAR KMC_SET_ZO_OFF[] = " ZO=OFF";
inline constexpr CHAR KMC_SET_ZO_80[] = " ZO=80";
inline constexpr CHAR KMC_SET_RS_FN[] = " RS=FN";
inline constexpr CHAR KMC_SET_RS_QK[] = " RS=QK";
inline constexpr CHAR KMC_SET_EC_ON[] = " EC=ON";
inline constexpr CHAR KMC_SET_SZ_ON[] = " SZ=ON";
inline constexpr CHAR KMC_SET_SZ_OFF[] = " SZ=OFF";
inline constexpr CHAR KMC_SET_ZHT_ON[] = " ZH=ON";
inline constexpr CHAR KMC_SET_ZHT_OFF[] = " ZH=OFF";
inline constexpr CHAR KMC_SET_SN_ON[] = " SN=ON";
inline constexpr CHAR KMC_SET_SN_OFF[] = " SN=OFF";
inline constexpr CHAR KMC_SET_PK_NM[] = " PK=NM";
inline constexpr CHAR KMC_SET_PK_TH[] = " PK=TH";
inline constexpr CHAR KMC_SET_PK_TN[] = " PK=TN";
inline constexpr CHAR KMC_SET_PK_TR[] = " PK=TR";
inline constexpr CHAR KMC_SET_PK_TI[] = " PK=TI";
inline constexpr CHAR KMC_SET_PK_LH[] = " PK=LH";
inline constexpr CHAR KMC_V_SET_DL[] = " DL=%d";
inline constexpr CHAR KMC_SET_MF_ON[] = " MF=ON";
inline constexpr CHAR KMC_SET_WIDEA4_ON[] = " WIDEA4=ON";
inline constexpr CHAR KMC_SET_OU_FD[] = " OU=FD";
inline constexpr CHAR KMC_SET_OU_FU[] = " OU=FU";
inline constexpr CHAR KMC_SET_OU_MB[] = " OU=M%d";
inline constexpr CHAR KMC_SET_OU_ST[] = " OU=ST";
inline constexpr CHAR KMC_SET_OS_ON[] = " OS=ON";
inline constexpr CHAR KMC_SET_OS_OFF[] = " OS=OFF";
inline constexpr CHAR KMC_SET_FORM_ON[] = " FO=ON";
inline constexpr CHAR KMC_V_SET_FORM_NUM[] = " FN=%ud";
inline constexpr CHAR KMC_SET_FORM_OFF[] = " FO=OFF";
inline constexpr CHAR KMC_SET_SL_YES[] = " SL=YES";
inline constexpr CHAR KMC_SET_SL_NO[] = " SL=NO";
inline constexpr CHAR KMC_V_SET_QT[] = " QT=%d";
inline constexpr CHAR KMC_SET_TMXMODE_ON[] = " TMXMODE=ON";
inline constexpr CHAR KMC_SET_TMXMODE_OFF[] = " TMXMODE=OFF";
// Written directly by the SET-line writer.
inline constexpr CHAR KMC_SET_DX_ON[] = " DX=ON";
inline constexpr CHAR KMC_SET_DX_OFF[] = " DX=OFF";
inline constexpr CHAR KMC_SET_BD_LE[] = " BD=LE";
inline constexpr CHAR KMC_SET_BD_SE[] = " BD=SE";
inline constexpr CHAR KMC_V_SET_TO[] = " TO=%d";
inline constexpr CHAR KMC_V_SET_TB[] = " TB=%d";
inline constexpr CHAR KMC_V_SET_LO[] = " LO=%d";
inline constexpr CHAR KMC_V_SET_LB[] = " LB=%d";
// The sign goes in through %s because a value such as -5 tenths has 0 as its integer part, and %d
// would print that 0 without the minus.
inline constexpr CHAR KMC_V_SET_TO_DEC[] = " TO=%s%d.%d";
inline constexpr CHAR KMC_V_SET_TB_DEC[] = " TB=%s%d.%d";
inline constexpr CHAR KMC_V_SET_LO_DEC[] = " LO=%s%d.%d";
inline constexpr CHAR KMC_V_SET_LB_DEC[] = " LB=%s%d.%d";
// In the table, written by nothing.
[[maybe_unused]] inline constexpr CHAR KMC_SET_ZO_70[] = " ZO=70";
[[maybe_unused]] inline constexpr CHAR KMC_SET_BW[] = " BW=";

// The texts of the items that write one constant text, by item number (NULL: none).
static const CHAR* _KmcText(UINT item) {
  // Indexed by item number. A null entry writes nothing from here; the items that carry a text or
  // a number are handled in QVLocSendKMC's switch before the table is consulted.
  static const CHAR* const texts[] = {
      nullptr,           KMC_In,          KMC_SP,           KMC_AC_SEL,        KMC_AC_SET,
      KMC_AC_ENT,        KMC_AC_STARTJOB, KMC_AC_ENDJOB,    KMC_LANG,          nullptr,
      KMC_TERM_LF,       nullptr,         nullptr,          KMC_SET_ZO_OFF,    KMC_SET_ZO_80,
      nullptr,           KMC_SET_RS_FN,   KMC_SET_RS_QK,    KMC_SET_EC_ON,     KMC_SET_SZ_ON,
      KMC_SET_SZ_OFF,    KMC_SET_ZHT_ON,  KMC_SET_ZHT_OFF,  KMC_SET_SN_ON,     KMC_SET_SN_OFF,
      KMC_SET_PK_NM,     KMC_SET_PK_TH,   KMC_SET_PK_TN,    KMC_SET_PK_TR,     KMC_SET_PK_TI,
      KMC_SET_PK_LH,     nullptr,         KMC_SET_MF_ON,    KMC_SET_WIDEA4_ON, KMC_SET_OU_FD,
      KMC_SET_OU_FU,     nullptr,         KMC_SET_OU_ST,    nullptr,           KMC_SET_OS_ON,
      KMC_SET_OS_OFF,    nullptr,         KMC_SET_FORM_OFF, KMC_SET_SL_YES,    KMC_SET_SL_NO,
      nullptr,           KMC_SET_TMXMODE_ON, KMC_SET_TMXMODE_OFF,
  };
  // Ties the table's length to the last item number, so an item added without an entry fails to
  // compile; the entries must also stay in item order.
  static_assert(sizeof texts / sizeof texts[0] == KMC_ITEM_TMXMODE_OFF + 1);
  return item < sizeof texts / sizeof texts[0] ? texts[item] : nullptr;
}

// A record with a 2-byte little-endian payload.
static void _SendWord(POutputChannel channel, DWORD code, WORD value) {
  // Low byte first: 0x1234 goes out as 0x34, 0x12.
  BYTE b[2] = {(BYTE)value, (BYTE)(value >> 8)};
  SendCommandToUmPdMemory(channel, SPL_GRP_MAILBOX, code, b, sizeof b);
}

void QVLocSendKMC(POutputChannel channel, UINT item, const CHAR* text, ULONG number) {
  if (!channel) return;
  switch (item) {
    // A null job name prints as an empty ID.
    case KMC_ITEM_JOBID: QVPrintChnl(channel, KMC_JOBID, text ? text : ""); return;
    case KMC_ITEM_PU:
      QVWriteStrChnl(channel, KMC_SET_PU);
      QVStrToChnl(channel, text);
      return;
    case KMC_ITEM_PS:
      QVWriteStrChnl(channel, KMC_SET_PS);
      QVStrToChnl(channel, text);
      return;
    case KMC_ITEM_DL: QVPrintChnl(channel, KMC_V_SET_DL, (LONG)number); return;
    case KMC_ITEM_OU_MB:
      // The number packs two words: the low 16 bits go out as the property record, the high 16
      // bits as the device-mode record. The format text is then sent unexpanded as a text record,
      // its terminating zero included, because sizeof counts it.
      _SendWord(channel, SPL_MB_PROPERTY, (WORD)(number & 0xFFFF));
      _SendWord(channel, SPL_MB_DEVMODE, (WORD)(number >> 16));
      SendCommandToUmPdMemory(channel, SPL_GRP_MAILBOX, SPL_MB_TEXT, KMC_SET_OU_MB, sizeof KMC_SET_OU_MB);
      return;
    case KMC_ITEM_FORM_ON:
      QVWriteStrChnl(channel, KMC_SET_FORM_ON);
      QVPrintChnl(channel, KMC_V_SET_FORM_NUM, number);
      return;
    case KMC_ITEM_QT: QVPrintChnl(channel, KMC_V_SET_QT, (LONG)number); return;
    default: break;
  }
  if (const CHAR* t = _KmcText(item)) QVWriteStrChnl(channel, t);
}

void _OutputOffset(POutputChannel channel, const CHAR* integerFormat, const CHAR* decimalFormat, LONG minimum,
                   LONG maximum, LONG step, LONG value) {
  // Values are in tenths. When any range limit or step is not a whole unit, the decimal form is
  // used: -15 with a step of 5 prints "-1.5".
  if (minimum % 10 || maximum % 10 || step % 10) {
    LONG m = value < 0 ? -value : value;
    QVPrintChnl(channel, decimalFormat, value < 0 ? "-" : "", m / 10, m % 10);
  } else {
    // Whole units only: 30 prints as "3". Division truncates toward zero, so a value that is not a
    // multiple of 10 loses its tenths, and -15 prints as "-1".
    QVPrintChnl(channel, integerFormat, value / 10);
  }
}

static LONG _Min(LONG a, LONG b) { return a < b ? a : b; }
static LONG _Max(LONG a, LONG b) { return a > b ? a : b; }

BOOL QVLocSendItemOfSET(const LayoutState* layout, const PageSettings* page, POutputChannel channel) {
  if (!layout || !page || !channel) return FALSE;
  // asRanges holds triples of minimum, maximum and step, starting at each QV_RANGE_ index.
  const SHORT* r = page->asRanges;
  const LONG t = page->lTopOffset, l = page->lLeftOffset;
  auto top = [&](const CHAR* i, const CHAR* d, LONG v) {
    _OutputOffset(channel, i, d, r[QV_RANGE_TOP], r[QV_RANGE_TOP + 1], r[QV_RANGE_TOP + 2], v);
  };
  auto left = [&](const CHAR* i, const CHAR* d, LONG v) {
    _OutputOffset(channel, i, d, r[QV_RANGE_LEFT], r[QV_RANGE_LEFT + 1], r[QV_RANGE_LEFT + 2], v);
  };
  // Simplex writes only the front side's top and left offsets.
  if (!(layout->ulFlags & QV_LAYOUT_DUPLEX)) {
    QVWriteStrChnl(channel, KMC_SET_DX_OFF);
    top(KMC_V_SET_TO, KMC_V_SET_TO_DEC, t);
    left(KMC_V_SET_LO, KMC_V_SET_LO_DEC, l);
    return TRUE;
  }
  QVWriteStrChnl(channel, KMC_SET_DX_ON);
  const BOOL portrait = page->lOrientation == DMORIENT_PORTRAIT;
  // BD=LE is chosen when longEdge and folded agree. For example, portrait with binding 1 and the
  // layout off gives longEdge 1 and folded 0, so BD=SE.
  const BOOL longEdge = (layout->ulBinding == 1 && portrait) || (layout->ulBinding != 1 && !portrait);
  const BOOL folded = (layout->ulFlags & QV_LAYOUT_ON) && layout->ulKind != QV_LAYOUT_FOURUP;
  QVWriteStrChnl(channel, longEdge == folded ? KMC_SET_BD_LE : KMC_SET_BD_SE);
  const LONG f = layout->lFrontMargin, b = layout->lBackMargin;
  // Only the range maximums bound the shifted offsets, with the negated maximum as the lower
  // bound. The top offsets use the front range and the left offsets use the back range.
  const LONG frontMax = r[QV_RANGE_FRONT + 1], backMax = r[QV_RANGE_BACK + 1];
  // Binding 1 moves the top offsets: t = 20, f = 30 and frontMax = 40 give TO = min(50, 40) = 40,
  // and b = 10 gives TB = max(10, -40) = 10. The other bindings move the left offsets instead,
  // with opposite signs from each other.
  if (layout->ulBinding == 1) {
    top(KMC_V_SET_TO, KMC_V_SET_TO_DEC, _Min(t + f, frontMax));
    top(KMC_V_SET_TB, KMC_V_SET_TB_DEC, _Max(t - b, -frontMax));
    left(KMC_V_SET_LO, KMC_V_SET_LO_DEC, l);
    left(KMC_V_SET_LB, KMC_V_SET_LB_DEC, l);
  } else if (layout->ulBinding == 2) {
    left(KMC_V_SET_LO, KMC_V_SET_LO_DEC, _Max(l - f, -backMax));
    left(KMC_V_SET_LB, KMC_V_SET_LB_DEC, _Min(l + b, backMax));
    top(KMC_V_SET_TO, KMC_V_SET_TO_DEC, t);
    top(KMC_V_SET_TB, KMC_V_SET_TB_DEC, t);
  } else {
    left(KMC_V_SET_LO, KMC_V_SET_LO_DEC, _Min(l + f, backMax));
    left(KMC_V_SET_LB, KMC_V_SET_LB_DEC, _Max(l - b, -backMax));
    top(KMC_V_SET_TO, KMC_V_SET_TO_DEC, t);
    top(KMC_V_SET_TB, KMC_V_SET_TB_DEC, t);
  }
  return TRUE;
}

// ---- Page stages

BOOL GetPageOrient(const LayoutState* layout, const PageSettings* page, LONG* code) {
  // The code is 0 or 1 for the orientation, plus 2 when rotated. Without a folded layout it is
  // lOrientation - 1 (portrait 1 gives 0, landscape 2 gives 1). Two-up and binding layouts invert
  // it: a portrait page gives 1. Landscape and rotated without a layout gives 3.
  if (!layout || !page || !code) return FALSE;
  LONG c;
  if ((layout->ulFlags & QV_LAYOUT_ON) && layout->ulKind != QV_LAYOUT_FOURUP)
    c = page->lOrientation == DMORIENT_PORTRAIT ? 1 : 0;
  else
    c = page->lOrientation - 1;
  if (layout->ulFlags & QV_LAYOUT_ROTATE) c += 2;
  *code = c;
  return TRUE;
}

BOOL GetPageOrg(const LayoutState* layout, const PageSettings* page, POutputChannel, LONG* x, LONG* y) {
  if (!layout || !page || !x || !y) return FALSE;
  // X and Y are the margin plus the zoomed margin: L = 100 at zoom 67 gives X = 167. HW and HH are
  // half the page sizes, and the counter's parity picks one half of a two-page sheet.
  const LONG L = page->lLeftMargin, T = page->lTopMargin;
  const LONG X = L + L * page->lZoomX / 100, Y = T + T * page->lZoomY / 100;
  const LONG HW = page->lPageWidth / 2, HH = page->lPageHeight / 2;
  const ULONG n = layout->ulPageCounter;
  const BOOL odd = n % 2 == 1;
  LONG ox = L, oy = T;
  if (layout->ulFlags & QV_LAYOUT_ON) {
    switch (layout->ulKind) {
      case QV_LAYOUT_TWOUP:
        // Order 5 puts odd counts at X and even counts at L + HH; order 6 keeps X and moves even
        // counts down to T + HW; other orders put odd counts at L + HH and even counts at X.
        if (layout->ulOrder == 5) {
          ox = odd ? X : L + HH;
          oy = Y;
        } else if (layout->ulOrder == 6) {
          ox = X;
          oy = odd ? T + HW : Y;
        } else {
          ox = odd ? L + HH : X;
          oy = Y;
        }
        break;
      case QV_LAYOUT_BINDING:
        switch (layout->ulDirection) {
          case 1:
            ox = odd ? X : X + HH;
            oy = Y;
            break;
          case 2:
            ox = X;
            oy = odd ? T + HW : Y;
            break;
          case 3:
            ox = X;
            oy = odd ? Y : T + HW;
            break;
          default:
            ox = odd ? L + HH : X;
            oy = Y;
            break;
        }
        break;
      case QV_LAYOUT_FOURUP: {
        const LONG hx = L + HW, hy = T + HH;
        struct P {
          LONG x, y;
        };
        P p[4];
        switch (layout->ulOrder) {
          case 1: p[0] = {hx, Y}, p[1] = {X, Y}, p[2] = {hx, hy}, p[3] = {X, hy}; break;
          case 2: p[0] = {X, Y}, p[1] = {X, hy}, p[2] = {X + HW, Y}, p[3] = {hx, hy}; break;
          case 3: p[0] = {hx, Y}, p[1] = {hx, hy}, p[2] = {X, Y}, p[3] = {X, hy}; break;
          default: p[0] = {X, Y}, p[1] = {hx, Y}, p[2] = {X, hy}, p[3] = {hx, hy}; break;
        }
        // The entry is chosen by counter % 4, so counts 4, 8 and so on take p[0].
        ox = p[n % 4].x;
        oy = p[n % 4].y;
        break;
      }
      default: break;
    }
  }
  *x = ox;
  *y = oy;
  return TRUE;
}

BOOL QVLocSheetComplete(const LayoutState* layout) {
  // Count 0 is treated as complete, so a layout with no page yet is at a sheet start. Two-up
  // completes at 2, 4, ...; four-up at 4, 8, ...; binding after its third and fourth page of each
  // group (3, 4, 7, 8, ...).
  if (!layout || !(layout->ulFlags & QV_LAYOUT_ON)) return TRUE;
  const ULONG c = layout->ulPageCounter;
  switch (layout->ulKind) {
    case QV_LAYOUT_BINDING: return c % 4 == 3 || c % 4 == 0;
    case QV_LAYOUT_TWOUP: return c % 2 == 0;
    case QV_LAYOUT_FOURUP: return c % 4 == 0;
    default: return TRUE;  // an unknown kind places every page on a sheet of its own
  }
}

// 1 when no logical page of the layout has been printed since the last form feed.
static BOOL _AtSheetStart(const LayoutState* layout) { return QVLocSheetComplete(layout); }

// The copies of a sheet and its form feed.
static void _SendCopiesAndFeed(const PageSettings* page, POutputChannel channel) {
  // Tray 4 forces one copy, and so do collate-on-sheet with trays 1, 2, 3 or 5; otherwise the
  // page's copy count is sent.
  LONG c = page->lCopies;
  const WORD tray = page->wOutputTray;
  if (tray == 4) c = 1;
  else if (page->ulCollateOnSheet == 1 && (tray == 1 || tray == 2 || tray == 3 || tray == 5)) c = 1;
  QVPrintChnl(channel, GS_V_coO, c);
  QVWriteStrChnl(channel, GS_C_FF);
}

void QVLocSendSheetEnd(const PageSettings* page, POutputChannel channel) {
  if (!page || !channel) return;
  _SendCopiesAndFeed(page, channel);
  SendCommandToUmPd(channel, SPL_GRP_PAGEEND, 0);
}

BOOL QVLocSendGSCommand(LayoutState* layout, const PageSettings* page, POutputChannel channel, UINT stage) {
  if (!layout || !page || !channel) return FALSE;
  switch (stage) {
    case 1:
      if (layout->ulFlags & QV_LAYOUT_BACKSTART) QVWriteStrChnl(channel, GS_C_dpsE);
      return TRUE;
    case 2: {
      LONG code = 0;
      // Cannot fail here, since every pointer it checks is non-null.
      GetPageOrient(layout, page, &code);
      QVPrintChnl(channel, GS_V_poE, code);
      return TRUE;
    }
    case 3: return TRUE;
    case 4: {
      LONG x = 0, y = 0;
      GetPageOrg(layout, page, channel, &x, &y);
      QVPrintChnl(channel, GS_V_loE, x, y);
      return TRUE;
    }
    // A sheet that is not yet full gets only the page-end record and no form feed, so the next
    // logical page lands on the same sheet.
    case 5:
      if (QVLocSheetComplete(layout)) QVLocSendSheetEnd(page, channel);
      else SendCommandToUmPd(channel, SPL_GRP_PAGEEND, 0);
      return TRUE;
    default: return FALSE;
  }
}

ULONG QVLocGetRestartInitializer(const LayoutState* layout) {
  if (!layout) return 0;
  // A binding layout gives 0x7F. OVERLAY_A ors in 0x70, which changes nothing for binding and
  // gives 0x70 alone otherwise.
  ULONG mask = (layout->ulFlags & QV_LAYOUT_ON) && layout->ulKind == QV_LAYOUT_BINDING ? 0x7F : 0;
  if (layout->ulFlags & QV_LAYOUT_OVERLAY_A) mask |= 0x70;
  return mask;
}

void QVLocTermJob(const LayoutState* layout, POutputChannel channel) {
  if (!layout || !channel) return;
  const ULONG both = QV_LAYOUT_OVERLAY_A | QV_LAYOUT_OVERLAY_B;
  // Runs only when both overlay flags are set. The four items come from the text table: the form
  // is switched off at job end.
  if ((layout->ulFlags & both) != both) return;
  QVLocSendKMC(channel, KMC_ITEM_IN);
  QVLocSendKMC(channel, KMC_ITEM_SP);
  QVLocSendKMC(channel, KMC_ITEM_SET);
  QVLocSendKMC(channel, KMC_ITEM_FORM_OFF);
}

static BOOL _Binding(const LayoutState* layout) {
  return layout && (layout->ulFlags & QV_LAYOUT_ON) && layout->ulKind == QV_LAYOUT_BINDING;
}

void QVLocResetFontCache(const LayoutState* layout, FontSelectState* font, TTCache* cache, POutputChannel channel) {
  if (!_Binding(layout) || !cache || !cache->pEntries || !channel) return;
  // The pages print in sheet order: each one leaves the printer's numbers free behind it.
  if (QVTTCDropAll(cache, channel)) return;
  // When dropping the entries does not succeed, the cache is freed instead, and the font flag is
  // cleared with it so the flag does not outlive the cache.
  QVFreeTTCache(cache);
  if (font) font->ulFlags &= ~(ULONG)QV_FONT_TTCACHE;
}

// ulDirection is unsigned, so the one upper bound keeps the order within the capture range:
// direction 0 sends SPL_BIND_ORDER_FIRST.
void LocSetupUmPd(const LayoutState* layout, POutputChannel channel) {
  // The capture orders are 101 to 104; a direction outside them prints the pages as they come.
  if (_Binding(layout) && layout->ulDirection <= SPL_BIND_ORDER_LAST - SPL_BIND_ORDER_FIRST)
    SendCommandToUmPd(channel, SPL_GRP_BINDING, SPL_BIND_ORDER_FIRST + layout->ulDirection);
}

void LocPageSetup(LayoutState* layout) {
  // Counts only the pages of an active layout; sheet completion and page placement depend on this
  // count.
  if (layout && (layout->ulFlags & QV_LAYOUT_ON)) ++layout->ulPageCounter;
}

void LocCleanUp(LayoutState* layout, POutputChannel channel, BOOL reset) {
  if (!layout || !reset || !(layout->ulFlags & QV_LAYOUT_ON)) return;
  // Only a reset restarts the count and tells the spooler side to drop its captured pages.
  layout->ulPageCounter = 0;
  SendCommandToUmPd(channel, SPL_GRP_DUMPRESET, 0);
}

// The end of a layout's last, partly filled sheet, so that no page is lost and the next page
// does not land on it. A binding group of four goes out as the sides {1, 4} and {2, 3}: a group
// of one or two pages is fed as it stands, and a group of three gets a blank fourth page, so
// that the first page has its side of its own and the second and third pages theirs.
static void _FinishSheet(LayoutState* layout, const PageSettings* page, POutputChannel channel) {
  if (!(layout->ulFlags & QV_LAYOUT_ON)) return;
  // Binding with remainder 3: an empty page start and a full sheet end make the blank fourth page,
  // and the counter moves to a multiple of 4. Counts 1 and 2 of a group and other partial sheets
  // get copies and a form feed but no page-end record.
  if (layout->ulKind == QV_LAYOUT_BINDING && layout->ulPageCounter % 4 == 3) {
    SendCommandToUmPd(channel, SPL_GRP_PAGESTART, 0);
    QVLocSendSheetEnd(page, channel);
    ++layout->ulPageCounter;
  } else if (!_AtSheetStart(layout)) {
    _SendCopiesAndFeed(page, channel);
  }
}

void LocEndDoc(LayoutState* layout, const PageSettings* page, POutputChannel channel) {
  if (!layout || !page || !channel || !(layout->ulFlags & QV_LAYOUT_ON)) return;
  _FinishSheet(layout, page, channel);
  // The document end record follows only for binding, the one kind that captures pages.
  if (layout->ulKind == QV_LAYOUT_BINDING) SendCommandToUmPd(channel, SPL_GRP_DOCEND, 0);
}

// ---- Records

BOOL SendCommandToUmPd(POutputChannel channel, DWORD group, DWORD code) {
  return SendCommandToUmPdMemory(channel, group, code, nullptr, 0);
}

BOOL SendCommandToUmPdMemory(POutputChannel channel, DWORD group, DWORD code, const void* payload, DWORD length) {
  // Rejects a null channel, a payload too large for one buffer after the header, and a length
  // without a payload.
  if (!channel || length > QV_CHNL_BUFFER - QV_RECORD_HEADER || (length && !payload)) return FALSE;
  BYTE record[QV_CHNL_BUFFER];
  QVMemcpy(record, QV_RECORD_MARK, QV_RECORD_MARK_SIZE);
  // Group and code go in low byte first at offsets 6 and 10: group 0x102 is stored as 02 01 00 00.
  for (UINT i = 0; i < 4; ++i) {
    record[6 + i] = (BYTE)(group >> (8 * i));
    record[10 + i] = (BYTE)(code >> (8 * i));
  }
  if (length) QVMemcpy(record + QV_RECORD_HEADER, payload, length);
  return QVWriteRecordChnl(channel, record, QV_RECORD_HEADER + length);
}

// A reset ends the old layout's partly filled sheet: the next page starts a sheet of its own.
// A binding layout that the new device mode does not go on with ends as at the document end:
// its pages are dumped and capture stops, so that the later pages print as they come.
BOOL LocResetPDEV(PDEV* oldPdev, PDEV* newPdev) {
  if (!oldPdev || !newPdev) return FALSE;
  // Nothing is finished while the old device is still creating an overlay.
  if (QVOvlIsCreate(&oldPdev->overlay, 0)) return TRUE;
  // The old layout's sheet end and document end go out on the new device's channel, which carries
  // the output from here on.
  _FinishSheet(&oldPdev->layout, &oldPdev->page, &newPdev->chnl);
  if (_Binding(&oldPdev->layout) && !_Binding(&newPdev->layout))
    SendCommandToUmPd(&newPdev->chnl, SPL_GRP_DOCEND, 0);
  return TRUE;
}
