// Internals of the engine's text (never included by the driver): what font objects keep for
// TrueType faces.
#pragma once
#include <memory>

#include "platform/engine/internal.h"
#include "platform/engine/text.h"

namespace qve {

// Metrics the font object owns, in place of the pointer it was made with, with the face's
// family name (UTF-8, may be null) behind them.
bool SetFontOwnMetrics(FONTOBJ* pfo, const IFIMETRICS& ifi, const char* family = nullptr);
// The face behind a TrueType font object, kept as long as the object.
bool SetFontProducer(FONTOBJ* pfo, std::shared_ptr<void> producer);
std::shared_ptr<void> FontProducer(const FONTOBJ* pfo);
// The font's matrix from notional space (y down) to device pixels: eM11, eM12, eM21, eM22.
bool FontMatrix(const FONTOBJ* pfo, double m[4]);

}  // namespace qve
