// Interim definitions of the transmit path for the NAN MAC glue, until
// the transmit send lands.
#include "wal/datapath/tx/tx_send.h"

// Stands in for the transmit path's queue map: transmit queue n is hardware queue n.
uint32_t tx_send_get_hw_queue_num(uint32_t txq) { return txq; }
