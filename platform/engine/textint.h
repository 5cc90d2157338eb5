// Internals of the engine's text (never included by the driver): what font objects keep for
// TrueType faces.
#pragma once
#include <memory>
#include <string>

#include "platform/engine/internal.h"
#include "platform/engine/text.h"

namespace qve {

// Metrics the font object owns (size bytes: the record and the names it points to), in place
// of the pointer it was made with.
bool SetFontOwnMetrics(FONTOBJ* pfo, const void* ifi, ULONG size);
// Realisations kept for an owner (a PDEV) under a key made of the logical font and the
// resolution: the same key finds the same font object, with the same iUniq, until the owner's
// fonts go. The kept object is deleted with the owner's fonts, not by the text call.
FONTOBJ* FindRealization(const void* owner, const std::string& key);
bool KeepRealization(FONTOBJ* pfo, const std::string& key);
bool IsKeptRealization(const FONTOBJ* pfo);
// The face behind a TrueType font object, kept as long as the object.
bool SetFontProducer(FONTOBJ* pfo, std::shared_ptr<void> producer);
std::shared_ptr<void> FontProducer(const FONTOBJ* pfo);
// The font's matrix from notional space (y down) to device pixels: eM11, eM12, eM21, eM22.
bool FontMatrix(const FONTOBJ* pfo, double m[4]);

}  // namespace qve
