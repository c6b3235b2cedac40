// The board's wiring of the switch ports.
#include "board.h"

void getPortMapping(int map[6]) {
    // Every board known here wires the logical ports one to one; a board
    // that does not would rewrite the entries by its code (getRouterBrand).
    for (int i = 0; i < 6; i++) map[i] = i;
}
