// The compact vector encoding.
#include "render/core/encode.h"

const CHAR* QVEncodeGetCommands(void) { return szCommands; }
