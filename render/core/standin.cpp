// Drawing entries until their work is built: every entry of the rendering core now has its
// own file, so none stands in here.
#include "render/core/pdev.h"
