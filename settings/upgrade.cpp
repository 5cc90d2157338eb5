// Upgrade of device modes made by older versions of the driver, and conversion between the
// NT 3.51 and NT 4.0 layouts.
#include "settings/devmode.h"

#include "settings/helpers.h"

// ---- Old layouts

// The field maps, by the layout they read: 1.00-1.04, 1.10-1.30, 2.00, 2.10-2.20, 2.30.
enum : INT { MAP_A = 0, MAP_B, MAP_C, MAP_D, MAP_E, MAP_COUNT, MAP_WHOLE = -2, MAP_NONE = -1 };

enum : BYTE {
  FIELD_BYTES,   // copied as they are
  FIELD_TEXT,    // ANSI text, copied up to its terminator
  FIELD_WTEXT,   // wide text, copied up to its terminator
  FIELD_LAYOUT,  // the duplex and layout block, through QVLocMergeOldDevmode
};

static constexpr WORD NO = 0xFFFF;  // the old layout lacks the field

// One current field (private offset and width in bytes) and its private offset in each layout.
struct OldField {
  WORD wOffset;
  WORD wWidth;
  BYTE bKind;
  WORD awOld[MAP_COUNT];
};

static constexpr OldField _OldFields[] = {
    {0, 2, FIELD_BYTES, {0, 0, 0, 0, 0}},                  // graphics flags
    {2, 2, FIELD_BYTES, {2, 2, 2, 4, 2}},                  // layout flags
    {4, 4, FIELD_BYTES, {4, 4, 4, 8, 4}},                  // unit of the user size
    {8, 2, FIELD_BYTES, {8, 8, 8, 12, 8}},                 // user width
    {10, 2, FIELD_BYTES, {10, 10, 10, 14, 10}},            // user length
    {12, 2, FIELD_BYTES, {12, 12, 12, 16, 12}},            // panel flags
    {14, 2, FIELD_BYTES, {14, 14, 14, 18, 14}},            // top offset
    {16, 2, FIELD_BYTES, {16, 16, 16, 20, 16}},            // left offset
    {18, 2, FIELD_BYTES, {18, 18, 18, 22, 18}},            // paper kind
    {20, 2, FIELD_BYTES, {NO, 20, 20, 24, 20}},            // density
    {22, 2, FIELD_BYTES, {20, 22, 22, 26, 22}},            // TrueType handling
    {24, 24, FIELD_BYTES, {22, 24, 24, 28, 24}},           // colour adjustment
    {48, 2, FIELD_BYTES, {46, 48, 48, 52, 48}},            // smooth-to-sharp
    {50, 2, FIELD_BYTES, {48, 50, 50, 54, 50}},            // light-to-dark
    {52, 4, FIELD_BYTES, {52, 52, 52, 56, 52}},            // zoom across
    {56, 4, FIELD_BYTES, {56, 56, 56, 60, 56}},            // zoom down
    {60, 2, FIELD_BYTES, {60, 60, 60, 64, 60}},            // zoom output paper
    {62, 66, FIELD_WTEXT, {62, 62, 62, 66, 62}},           // its name
    {128, 4, FIELD_BYTES, {NO, NO, 128, 132, 128}},        // overlay on
    {132, 4, FIELD_BYTES, {NO, NO, 132, 136, 132}},        // overlay form number
    {136, 2, FIELD_BYTES, {NO, NO, 136, 140, 136}},        // overlay mode
    {138, 2, FIELD_BYTES, {NO, NO, 138, 142, 138}},        // overlay option
    {140, 2, FIELD_BYTES, {NO, NO, 140, 144, 140}},        // overlay function level
    {142, 262, FIELD_TEXT, {NO, NO, NO, 146, 142}},        // overlay path
    {404, 4, FIELD_BYTES, {NO, NO, NO, 408, 404}},         // overlay size
    {408, 2, FIELD_BYTES, {NO, NO, NO, 412, 408}},         // found-form word
    {410, 2, FIELD_BYTES, {NO, NO, NO, 414, 410}},         // search result, bits 0-1
    {412, 2, FIELD_BYTES, {NO, NO, NO, 416, 412}},         // search result, bits 8-15
    {414, 2, FIELD_BYTES, {NO, NO, NO, 418, 414}},         // search result, bits 16-31
    {416, 2, FIELD_BYTES, {NO, NO, 142, 420, 416}},        // watermark flags
    {418, 286, FIELD_BYTES, {NO, NO, 144, 422, 418}},      // watermark record
    {704, 260, FIELD_TEXT, {NO, NO, 430, 708, 704}},       // watermark bitmap path
    {964, 4, FIELD_BYTES, {128, 128, 692, 968, 964}},      // mark
    {968, 64, FIELD_WTEXT, {132, 132, 696, 972, 968}},     // model name
    {1032, 2, FIELD_BYTES, {NO, NO, 760, 1036, 1032}},     // zoom placement
    {1034, 2, FIELD_BYTES, {NO, NO, 762, 1038, 1034}},     // check-paper answer
    {1036, 24, FIELD_LAYOUT, {196, 196, 764, 1040, 1036}}, // duplex and layout
    {1060, 2, FIELD_BYTES, {NO, NO, NO, NO, 1060}},        // collate
    {1062, 2, FIELD_BYTES, {NO, NO, NO, 1064, 1062}},      // paper feed flags
    {1064, 2, FIELD_BYTES, {NO, NO, NO, NO, 1064}},        // paper type
    {1068, 2, FIELD_BYTES, {NO, NO, NO, 2, 1066}},         // output tray
    {1070, 2, FIELD_BYTES, {NO, NO, NO, NO, 1068}},        // mailbox bin
    {1072, 4, FIELD_BYTES, {NO, NO, NO, NO, 1072}},        // offset stacking
};

// A 1.x duplex and layout block is read up to its kind, order and direction words.
static constexpr DWORD kOldLayoutKind = 274;
static constexpr DWORD kOldLayoutBytes = kOldLayoutKind + 3 * sizeof(WORD);

// The old private bytes a map reads.
static constexpr DWORD _MapNeed(INT map) {
  DWORD need = 0;
  for (const OldField& f : _OldFields) {
    WORD old = f.awOld[map];
    if (old == NO) continue;
    DWORD width = f.wWidth;
    if (f.bKind == FIELD_LAYOUT && map <= MAP_B) width = kOldLayoutBytes;
    if (old + width > need) need = old + width;
  }
  return need;
}
static constexpr DWORD _MapNeeds[MAP_COUNT] = {_MapNeed(MAP_A), _MapNeed(MAP_B), _MapNeed(MAP_C), _MapNeed(MAP_D),
                                               _MapNeed(MAP_E)};
static_assert(_MapNeeds[MAP_A] == 476 && _MapNeeds[MAP_B] == 476);
static_assert(_MapNeeds[MAP_C] == 788 && _MapNeeds[MAP_D] == 1066 && _MapNeeds[MAP_E] == 1076);
// Every current field lies inside the private part.
static constexpr bool _FieldsFit() {
  for (const OldField& f : _OldFields)
    if (f.wOffset + f.wWidth > QV_PRIVATE_SIZE) return false;
  return true;
}
static_assert(_FieldsFit());

#if defined(QV_NT40)
static BOOL _IsVersion1x(WORD version) {
  return (version >= 0x100 && version <= 0x104) || version == 0x10A || version == 0x10B || version == 0x114 ||
         version == 0x11E;
}
#endif

// The handling of an old device mode's version.
static INT _MapOf(WORD version) {
#if defined(QV_NT40)
  if (version >= 0x100 && version <= 0x104) return MAP_A;
  if (_IsVersion1x(version)) return MAP_B;
  if (version == 0x200) return MAP_C;
  if (version == 0x20A || version == 0x20B || version == 0x214) return MAP_D;
  if (version == 0x21E) return MAP_E;
  if (version == 0x233) return MAP_WHOLE;
#else
  if (version == 0x51E) return MAP_E;
  if (version == 0x533) return MAP_WHOLE;
#endif
  return MAP_NONE;
}

// Copies a text of a field of width bytes up to its terminator, terminated inside the field;
// the rest of the field is cleared.
static void _CopyText(BYTE* dst, const BYTE* src, DWORD width, DWORD charBytes) {
  DWORD n = 0;
  while (n + charBytes < width) {  // room for the terminator stays
    BOOL end = TRUE;
    for (DWORD k = 0; k < charBytes; ++k) end &= src[n + k] == 0;
    if (end) break;
    n += charBytes;
  }
  QVMemcpy(dst, src, n);
  QVMemset(dst + n, 0, width - n);
}

BOOL QVLocMergeOldDevmode(WORD oldVersion, DuplexLayoutBlock* target, const BYTE* oldBlock, DWORD oldBlockBytes) {
  if (!target || !oldBlock) return TRUE;
#if defined(QV_NT40)
  if (_IsVersion1x(oldVersion)) {
    if (oldBlockBytes < kOldLayoutBytes) return TRUE;
    // Flags, binding, margins, start page and rotation where they were; the layout words later.
    QVMemcpy(target, oldBlock, offsetof(DuplexLayoutBlock, wKind));
    QVMemcpy(&target->wKind, oldBlock + kOldLayoutKind, sizeof(WORD));
    QVMemcpy(&target->wOrder, oldBlock + kOldLayoutKind + 2, sizeof(WORD));
    QVMemcpy(&target->wDirection, oldBlock + kOldLayoutKind + 4, sizeof(WORD));
    return TRUE;
  }
  BOOL copied = oldVersion == 0x200 || oldVersion == 0x20A || oldVersion == 0x20B || oldVersion == 0x214 ||
                oldVersion == 0x21E || oldVersion == 0x233;
#else
  BOOL copied = oldVersion == 0x51E || oldVersion == 0x533;
#endif
  if (copied && oldBlockBytes >= sizeof(DuplexLayoutBlock)) QVMemcpy(target, oldBlock, sizeof(DuplexLayoutBlock));
  return TRUE;
}

BOOL QVMergeOldDevmode(DEVMODEW* target, const DEVMODEW* old, DWORD oldSize) {
  if (!target || !old) return FALSE;
  if (oldSize < offsetof(DEVMODEW, dmFields)) return TRUE;  // its header cannot be read
  INT map = _MapOf(old->dmDriverVersion);
  if (map == MAP_NONE) return TRUE;  // an unknown layout changes nothing
  // The bytes the caller handed in and that the device mode claims.
  DWORD avail = (DWORD)old->dmSize + old->dmDriverExtra;
  if (avail > oldSize) avail = oldSize;
  // Every older layout has this build's public part with its private part directly after it;
  // a device mode too short for its layout contributes its public part only.
  DWORD privAvail = old->dmSize == QV_PUBLIC_SIZE && avail > QV_PUBLIC_SIZE ? avail - QV_PUBLIC_SIZE : 0;
  if (map == MAP_WHOLE) {
    if (privAvail >= QV_PRIVATE_SIZE)
      QVMemcpy(target, old, QV_DEVMODE_SIZE);
    else
      QVMergePublicPart(target, old, avail);
  } else if (privAvail < _MapNeeds[map]) {
    QVMergePublicPart(target, old, avail);
  } else {
    QVMemcpy(target, old, QV_PUBLIC_SIZE);
    BYTE* dst = (BYTE*)QVPrivate(target);
    const BYTE* src = (const BYTE*)old + QV_PUBLIC_SIZE;
    for (const OldField& f : _OldFields) {
      WORD from = f.awOld[map];
      if (from == NO) continue;
      switch (f.bKind) {
        case FIELD_BYTES: QVMemcpy(dst + f.wOffset, src + from, f.wWidth); break;
        case FIELD_TEXT: _CopyText(dst + f.wOffset, src + from, f.wWidth, 1); break;
        case FIELD_WTEXT: _CopyText(dst + f.wOffset, src + from, f.wWidth, 2); break;
        case FIELD_LAYOUT:
          QVLocMergeOldDevmode(old->dmDriverVersion, (DuplexLayoutBlock*)(dst + f.wOffset), src + from,
                               privAvail - from);
          break;
      }
    }
  }
  QVSetDevmodeStamps(target);
  return TRUE;
}

// ---- Conversion between the builds

static constexpr DWORD kPublic351 = 188, kPublic400 = 220, kPrivate = 1108;
static constexpr DWORD kSize351 = kPublic351 + kPrivate, kSize400 = kPublic400 + kPrivate;
static constexpr DWORD kHeaderBytes = offsetof(DEVMODEW, dmFields);
static_assert(kHeaderBytes == 72 && kSize351 == 1296 && kSize400 == 1328);

// Copies bytes [from, from + n) of the input to [to, to + n) of the output, as far as the
// input has them and the output holds them.
static void _CopyRange(BYTE* out, DWORD outSize, DWORD to, const BYTE* in, DWORD inAvail, DWORD from, DWORD n) {
  if (from >= inAvail || to >= outSize) return;
  if (n > inAvail - from) n = inAvail - from;
  if (n > outSize - to) n = outSize - to;
  QVMemcpy(out + to, in + from, n);
}

// The input's readable bytes: its given size, at most what it claims; 0 when its header is short.
static DWORD _InputBytes(const DEVMODEW* in, DWORD inSize) {
  if (inSize < kHeaderBytes) return 0;
  DWORD claimed = (DWORD)in->dmSize + in->dmDriverExtra;
  return claimed < inSize ? claimed : inSize;
}

static void _SetStamps(DEVMODEW* out, DWORD outSize, WORD spec, WORD driver, WORD size) {
  if (outSize < kHeaderBytes) return;
  out->dmSpecVersion = spec;
  out->dmDriverVersion = driver;
  out->dmSize = size;
  out->dmDriverExtra = (WORD)kPrivate;
}

DWORD QVConvertDevmodeTo351(DEVMODEW* out, DWORD outSize, const DEVMODEW* in, DWORD inSize) {
  if (!out || !in || inSize < kHeaderBytes) return kSize351;
  DWORD avail = _InputBytes(in, inSize);
  BYTE* o = (BYTE*)out;
  const BYTE* i = (const BYTE*)in;
  if (in->dmSpecVersion == 0x320) {
    _CopyRange(o, outSize, 0, i, avail, 0, kSize351);
  } else if (in->dmSpecVersion == 0x401) {
    _CopyRange(o, outSize, 0, i, avail, 0, kPublic351);
    _CopyRange(o, outSize, kPublic351, i, avail, kPublic400, kPrivate);
    _SetStamps(out, outSize, 0x320, 0x533, (WORD)kPublic351);
  }
  return kSize351;
}

DWORD QVConvertDevmodeTo400(DEVMODEW* out, DWORD outSize, const DEVMODEW* in, DWORD inSize) {
  if (!out || !in || inSize < kHeaderBytes) return kSize400;
  DWORD avail = _InputBytes(in, inSize);
  BYTE* o = (BYTE*)out;
  const BYTE* i = (const BYTE*)in;
  if (in->dmSpecVersion == 0x320) {
    // The public fields the NT 3.51 layout lacks stay as the output holds them.
    _CopyRange(o, outSize, 0, i, avail, 0, kPublic351);
    _CopyRange(o, outSize, kPublic400, i, avail, kPublic351, kPrivate);
    _SetStamps(out, outSize, 0x401, 0x233, (WORD)kPublic400);
  } else if (in->dmSpecVersion == 0x401) {
    _CopyRange(o, outSize, 0, i, avail, 0, kSize400);
  }
  return kSize400;
}
