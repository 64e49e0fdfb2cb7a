// Ranging as the lower MAC's attaches reach it.
#pragma once
#include <stdint.h>

// The SoC ranging context; the pdev's.
void* wal_rtt_soc_attach(void);
void* wal_rtt_pdev_attach(void* pdev);
// Ranging's receive of a fine-timing-measurement action frame (public
// action 32 or 33): the transmitter's lower-MAC peer (or none), the frame
// and its length.
struct wal_peer;
void wal_rtt_rx_ind_handler(wal_peer* peer, const uint8_t* frame, uint32_t len);
