// Watermarks until their drawing is built: the page and document hooks call these, which draw
// nothing and hand nothing over.
#include "render/text/stamp.h"

BOOL QVStampPrint(PDEV*) { return TRUE; }

BOOL QVStampSetForPrintBmp(PDEV*) { return TRUE; }
