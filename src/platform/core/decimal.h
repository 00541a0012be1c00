#pragma once

// Moved to the JSON library; this path keeps working for the rest of the tree.
#include "encoding/decimal.h"
