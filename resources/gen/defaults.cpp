// The default device modes (resource 523) and default printer properties (resource 524) of
// the four models. Names and memory are taken from the model records already built.
#include "resources/gen/resgen.h"
#include "settings/records.h"

namespace {
// Returns the model record generated under id only when its bytes cover a whole ModelRecord, else
// null. The pointer aims into that resource's bytes inside out, so both loops below read the
// record before adding their own resource to out.
const ModelRecord* ModelHeader(const std::vector<GenResource>& out, uint32_t id) {
  const GenResource* r = FindGenerated(out, QV_RT_MODEL, id);
  return r && r->bytes.size() >= sizeof(ModelRecord) ? (const ModelRecord*)r->bytes.data() : nullptr;
}

// Widens byte by byte with zero extension: 'Q' (0x51) becomes u'Q', and any byte above 0x7F
// becomes the code point of equal value, not its Windows code page character.
std::u16string Wide(const char* ansi) {
  std::u16string w;
  for (const char* p = ansi; *p; ++p) w.push_back((char16_t)(unsigned char)*p);
  return w;
}

// Starts from an all-zero block, so every field not set here stays 0, and returns false as soon as
// a SetField or SetWideField call fails. The user size 2100 by 2970 and zoom paper 9 with its name
// repeat the public A4 choice (DMPAPER_A4 is 9).
bool BuildPrivate(PrivateDevmode& p, const std::u16string& modelName, uint16_t pathMethod) {
  std::memset(&p, 0, sizeof(p));
  p.wGraphicsFlags = 0x00C1;
  p.wLayoutFlags = 0x0001;
  p.dwUserSizeUnit = 1;
  p.wUserWidth = 2100;
  p.wUserLength = 2970;
  p.wPanelFlags = 0x0002;
  p.wDensity = 3;
  p.wTTHandling = 2;
  p.ca.caSize = sizeof(COLORADJUSTMENT);
  // In COLORADJUSTMENT a gamma of 10000 means 1.0, and a reference white of 10000 is the top of
  // its range.
  p.ca.caRedGamma = p.ca.caGreenGamma = p.ca.caBlueGamma = 10000;
  p.ca.caReferenceWhite = 10000;
  p.wEnhSmooth = 2;
  p.wEnhDark = 3;
  p.lZoomX = p.lZoomY = 100;
  p.wZoomPaper = 9;
  if (!SetWideField(p.szZoomPaper, 33, u"A4 210 x 297 mm")) return false;
  p.wOverlayMode = 1;
  p.wOverlayLevel = 3;
  p.wFoundForm = 0xFFFF;
  p.wSearchLow = 2;
  p.stamp.wId = 1;
  p.stamp.wKind = 1;
  p.stamp.wFlags = 3;
  if (!SetField(p.stamp.szText, sizeof(p.stamp.szText), "Confidential")) return false;
  p.stamp.wFontId = 23;
  p.stamp.wDensity = 20;
  p.stamp.sAngle = 25;
  p.stamp.sSize = 50;
  p.dwMark = DevmodeMark;
  if (!SetWideField(p.szModelName, 32, modelName.c_str())) return false;
  // Portrait layout defaults: two pages per sheet, order 4, direction 1.
  p.duplex.wKind = 1;
  p.duplex.wOrder = 4;
  p.duplex.wDirection = 1;
  p.wPaperType = 1;
  p.wPathMethod = pathMethod;
  p.wOutputTray = 1;
  return SetField(p.szUiDll, sizeof(p.szUiDll), "DLLName32=QVPROP40.DLL");
}

// Zeroes the resource, records where the public DEVMODEW and the private block start, then fills
// portrait A4, one copy, 600 dpi monochrome. The paper size 2100 by 2970 is 210 by 297 mm in
// tenths of a millimetre.
bool BuildDevmode(DefaultDevmodeResource& r, const ModelRecord& model) {
  std::memset(&r, 0, sizeof(r));
  r.wPublicOffset = offsetof(DefaultDevmodeResource, dm);
  r.wPrivateOffset = offsetof(DefaultDevmodeResource, abPrivate) - 2;
  std::u16string name = Wide(model.szName);
  DEVMODEW& dm = r.dm;
  if (!SetWideField(dm.dmDeviceName, CCHDEVICENAME, name.c_str())) return false;
  // The stamps as stored; the default device mode gets this build's.
  dm.dmSpecVersion = 0x401;
  dm.dmDriverVersion = 0x20A;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = 1096;
  // Only these five members are flagged as set, though resolution, colour, duplex and others below
  // also carry values.
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_FORMNAME;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmPaperLength = 2970;
  dm.dmPaperWidth = 2100;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmPrintQuality = DMRES_HIGH;
  dm.dmColor = DMCOLOR_MONOCHROME;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmYResolution = 600;
  dm.dmTTOption = DMTT_BITMAP;
  dm.dmCollate = 0;
  if (!SetWideField(dm.dmFormName, CCHFORMNAME, u"A4 210 x 297 mm")) return false;
  dm.dmLogPixels = 600;
  dm.dmBitsPerPel = 1;
  dm.dmDisplayFlags = 1;
  PrivateDevmode p;
  // Model 4 draws paths with the second relative method.
  if (!BuildPrivate(p, name, model.wModelId == 4 ? 2 : 1)) return false;
  std::memcpy(r.abPrivate, &p, sizeof(r.abPrivate));
  return true;
}
}  // namespace

// Needs model records 1 to 4 already in out. At the first missing one it fails, and the device
// modes of the lower ids stay added.
bool AddDefaultDevmodes(std::vector<GenResource>& out) {
  for (uint32_t id = 1; id <= 4; ++id) {
    const ModelRecord* model = ModelHeader(out, id);
    if (!model) return GenFail("default device mode %u: no model record", id);
    DefaultDevmodeResource r;
    if (!BuildDevmode(r, *model)) return false;
    AddRecord(out, QV_RT_DEFDEVMODE, id, r);
  }
  return true;
}

// Each record starts zeroed and takes the model's font-card slots and default memory, which also
// becomes the chosen memory. The source total adds the standard and optional counts, so 2 and 3
// give 5.
bool AddDefaultProperties(std::vector<GenResource>& out) {
  for (uint32_t id = 1; id <= 4; ++id) {
    const ModelRecord* model = ModelHeader(out, id);
    if (!model) return GenFail("default properties %u: no model record", id);
    DeviceProperty d;
    std::memset(&d, 0, sizeof(d));
    // As stored: the 2.10 layout version, and models 3 and 4 under model id 2.
    d.wVersion = QV_DEFAULT_PROPERTY_VERSION;
    // Ids 1 and 2 keep their number; 3 and 4 both give 2.
    d.wModelId = (uint16_t)(id >= 3 ? 2 : id);
    d.wFontCardSlots = model->wFontCardSlots;
    d.dwMemory = model->dwDefMemory;
    d.dwMemoryChosen = model->dwDefMemory;
    d.wSourceTotal = (uint16_t)(model->stdSources.wCount + model->optSources.wCount);
    d.panel.wTrayPaperSize = 9;
    d.panel.wTimeout = 60;
    d.panel.wBidirectional = 1;
    d.w888 = 1;
    AddRecord(out, QV_RT_DEFPROPERTY, id, d);
  }
  return true;
}
