// The escapes: support query, physical page size, printing offset, pass-through and
// technology. Every escape reads and writes only within the sizes the caller gives.
#include "render/core/pdev.h"
#include "render/core/path.h"

static const CHAR _Technology[10] = {'O', 'r', 'd', 'a', 'l', 0, 0, 0, 0, 0};

// Writes two 32-bit values to an output of at least 8 bytes.
static ULONG _WritePair(ULONG cjOut, PVOID pvOut, LONG a, LONG b) {
  if (!pvOut || cjOut < 2 * sizeof(LONG)) {
    QVSetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  LONG pair[2] = {a, b};
  QVMemcpy(pvOut, pair, sizeof pair);
  return 1;
}

extern "C" ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  switch (iEsc) {
    case QUERYESCSUPPORT: {
      if (!pvIn || cjIn < sizeof(ULONG)) {
        QVSetError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      ULONG queried;
      QVMemcpy(&queried, pvIn, sizeof queried);
      return queried == QUERYESCSUPPORT || queried == GETPHYSPAGESIZE || queried == GETPRINTINGOFFSET ||
                     queried == PASSTHROUGH || queried == GETTECHNOLOGY
                 ? 1
                 : 0;
    }
    case GETPHYSPAGESIZE: {
      PDEV* pdev = QVCheckSurfacePDEV(pso);
      if (!pdev) return 0;
      return _WritePair(cjOut, pvOut, pdev->page.lPageWidth, pdev->page.lPageHeight);
    }
    case GETPRINTINGOFFSET: {
      PDEV* pdev = QVCheckSurfacePDEV(pso);
      if (!pdev) return 0;
      return _WritePair(cjOut, pvOut, pdev->page.lLeftMargin, pdev->page.lTopMargin);
    }
    case PASSTHROUGH: {
      // A 16-bit count and that many bytes, written unchanged; the channel never hands data
      // over so that it could be taken for an in-band record.
      PDEV* pdev = QVCheckSurfacePDEV(pso);
      if (!pdev) return 0;
      if (!pvIn || cjIn < sizeof(WORD)) return 0;
      WORD count;
      QVMemcpy(&count, pvIn, sizeof count);
      if (cjIn - sizeof(WORD) < count) {
        QVSetError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      if (pdev->chnl.lState < 0) return count;
      QVEndHeldClipPath(pdev);
      QVWriteBYTEChnl(&pdev->chnl, (const BYTE*)pvIn + sizeof(WORD), count);
      return pdev->chnl.lState < 0 ? 0 : count;
    }
    case GETTECHNOLOGY:
      if (!pvOut) return 1;
      if (cjOut < sizeof _Technology) {
        QVSetError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      QVMemcpy(pvOut, _Technology, sizeof _Technology);
      return 1;
    default: return 0;
  }
}
