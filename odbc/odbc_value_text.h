// The value text routines moved to util/ so the native database clients share them;
// this header keeps the ODBC layer's include working.
#pragma once

#include "util/value_text.h"
