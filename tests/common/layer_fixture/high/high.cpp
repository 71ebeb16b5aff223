#include "high/high.h"
#include "low/low.h"
#include "ridgepak.h"
