// The block-ack agreements as data receive reaches them.
#pragma once
#include <stdint.h>

struct wal_peer;

// Ends the TID's recipient agreement (a DELBA with reason 37) when one exists.
void wal_ba_rx_teardown(wal_peer* peer, uint32_t tid);
