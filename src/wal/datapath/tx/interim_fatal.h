// Calls of the interim MSDU bank set-up (interim_fatal.cpp); it goes with
// the definition when the transmit path lands.
#pragma once
#include <stdint.h>

extern uint32_t interim_wal_tx_msdu_banks;
