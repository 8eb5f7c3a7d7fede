// The head description knows its gate-point table by this name.
#pragma once

#include "head/GatePointTable.h"

using TFixedStringArray = TGatePointTable;
