// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands. None is left.
#pragma once
#include <stdint.h>
