// The values the interim coexistence setters of the pdev parameters kept
// (interim_pdevsvc.cpp).
#pragma once
#include <stdint.h>

extern uint32_t interim_wal_coex_pdev_setter[4];
