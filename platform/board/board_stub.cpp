// Placeholder definitions, replaced file by file as the board library is
// written.
#include "board.h"
