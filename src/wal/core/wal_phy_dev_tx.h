// The per-MAC transmit path attach: steps 13 and 16 of the pdev attach,
// which build the data path's transmit-send and transmit scheduler contexts
// (wal/datapath/tx/tx_send.h) and program what they own into the MAC.
#pragma once
#include <stdint.h>

#include "wal/datapath/tx/tx_send.h"

struct wal_pdev;
struct whal_mac_ctx;

enum : uint32_t {
  WAL_TX_STATUS_ENTRY_BYTES = 208,
  WAL_TX_STATUS_EXTRA_BYTES = 128,
  WAL_TX_STATUS_ALIGN = 64,
  WAL_TX_RING_A_ENTRY = 344,
  WAL_TX_RING_BC_ENTRY = 224,
  WAL_TX_CMEM_CFG = 513,
  WAL_TX_CMEM_BASE_BYTES = 1824,
  WAL_TX_CMEM_DESC_BYTES = 1248,
  WAL_TX_CMEM_ARENA_MAC0 = 5,
  WAL_TX_CMEM_ARENA_MAC1 = 7,
  WAL_TX_SELFGEN_FRAME_BYTES = 18,
  WAL_TX_HALPHY_TMPL_BYTES = 152,
  WAL_TX_HALPHY_FRAME_LEN = 1524,
  WAL_TX_POOL_320 = 320,
  WAL_TX_POOL_1024 = 1024,
  WAL_TX_POOL_532 = 532,
  WAL_TX_POOL_40 = 40,
  WAL_TX_INTR_SRC_A = 0x2,           // MAC interrupt sources the attach enables
  WAL_TX_INTR_SRC_HWSCH = 0x8,
  WAL_TX_INTR_SRC_MAC_LINE = 0x800,
};

// The last attached pdev's transmit-send context.
extern wal_tx_pdev* g_tx_send_ctx;
// Per MAC: the PHY-driven send record and its 1520-byte frame buffer.
extern tx_send_halphy_ppdu_rec* g_tx_send_halphy_ppdu[2];
extern uint8_t* g_tx_send_halphy_frame[2];

// Step 13 of the pdev attach.
void wal_tx_send_attach(wal_pdev* pdev);
// Step 16 of the pdev attach.
void wal_tx_sched_attach(wal_pdev* pdev);
// The command memory of the MAC's transmit state (from the attach, when
// the MAC handle asks for descriptor copies); a failed allocation is fatal.
void whalXmitAllocCmemDesc(whal_mac_ctx* mac);
// Whether the record pool of 1024-byte records takes its nodes from arena 2
// (flags 66) rather than arena 0 (34): the SoC version word and sub-id.
bool wal_tx_chip_flag(uint32_t soc_version, uint32_t soc_sub_id);
// Bytes of the general arena that both attaches take for a MAC whose status
// ring has `n` entries (the SoC attach's memory check).
uint64_t wal_tx_attach_bytes(uint32_t n);
