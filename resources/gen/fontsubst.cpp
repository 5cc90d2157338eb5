// The default TrueType-to-device-font pairs (resource 515, id 1026): a 16-bit count, then the
// pairs as NUL-terminated ANSI texts.
#include "resources/gen/resgen.h"
#include "settings/records.h"

namespace {
// One default substitution: a TrueType family and the device font that replaces it.
// AddFontSubstTable rejects the whole table if either name is longer than 31 characters.
struct Pair {
  const char* trueType;
  const char* device;
};
constexpr Pair kPairs[] = {
    {"Arial", "Swiss721 SWM"},
    {"Courier New", "Courier SWC"},
    {"Symbol", "Symbol Set SWA"},
    {"Times New Roman", "Dutch801 SWM"},
    {"Wingdings", "MoreWingBats SWM"},
    {"CG Times", "Dutch801 SWC"},
    {"CG Omega", "Zapf Humanist 601"},
    {"Clarendon Condensed", "Clarendon Condensed SWC"},
    {"Coronet", "Ribbon 131 SWC"},
    {"Univers", "Swiss 742 SWC"},
    {"Univers Condensed", "Swiss 742 Condensed"},
    {"Antique Olive", "Incised 901 SWC"},
    {"Garamond", "Original Garamond"},
    {"Marigold", "Audrey Two SWC"},
    {"Albertus Medium", "Flareserif 821"},
    {"Albertus Extra Bold", "Flareserif 821 Extra Bold"},
    {"Letter Gothic", "Letter Gothic SWC"},
};
// The count comes from the array. The static_assert pins it at 17, so adding or removing a pair
// means updating the assert too.
constexpr uint16_t kCount = sizeof(kPairs) / sizeof(kPairs[0]);
static_assert(kCount == 17);
}  // namespace

bool AddFontSubstTable(std::vector<GenResource>& out) {
  // The count leads the data as a 16-bit little-endian value, so 17 is written as the bytes 0x11,
  // 0x00.
  std::vector<uint8_t> b = {(uint8_t)kCount, (uint8_t)(kCount >> 8)};
  for (const Pair& p : kPairs) {
    // Each name must fit the 31 characters of a substitution entry.
    if (std::strlen(p.trueType) > 31 || std::strlen(p.device) > 31)
      return GenFail("substitution pair \"%s\" is too long", p.trueType);
    // Each name is copied together with its NUL terminator, so "Arial" adds 6 bytes and the device
    // name follows right after it.
    b.insert(b.end(), p.trueType, p.trueType + std::strlen(p.trueType) + 1);
    b.insert(b.end(), p.device, p.device + std::strlen(p.device) + 1);
  }
  // The model records point at this table through wSubstTableId = QV_ID_FONTSUBST.
  AddData(out, QV_RT_FONTSUBST, QV_ID_FONTSUBST, b.data(), b.size());
  return true;
}
