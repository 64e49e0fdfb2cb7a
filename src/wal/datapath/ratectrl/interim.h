// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when rate control lands.
#pragma once
#include <stdint.h>
