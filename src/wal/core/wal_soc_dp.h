// The lower-MAC SoC object as the host data path (HTT) reaches it: the pdev
// count and MAC index (the vdev and pdev lookups are those of
// wal_soc_dev.h), the option and counter words, the per-MSDU completion-record
// state and the receive-side hooks the HTT target service installs.
#pragma once
#include <stdint.h>

#include "os/pool_mgr_api.h"
#include "wal/core/obj/wal_soc_dev.h"

struct wal_vdev;
struct wal_pdev;

enum : uint32_t {
  WAL_SOC_OPT_MSDU_IDS_8K = 0x1,      // option bit 0: MSDU ids tracked up to 8192 (else 3000)
  WAL_SOC_OPT_HTT_TX_LONG = 0x8,      // option bit 3: HTT transmit messages carry 8 bytes more
  WAL_SOC_VDEV_TABLE = 16,            // vdev ids 0 to 15
  WAL_SOC_TX_COMPL_KINDS = 3,         // completion kinds 0 to 2 may carry records
  WAL_SOC_TX_COMPL_REC_BYTES = 12,
  WAL_SOC_RX_RING_DBG_RECS = 32,
};

// Per-MSDU completion records the lower MAC appends to completion messages
// (record mode 2 or 3): per kind a pending flag and a record count, the
// records in a table at position 3 i + kind, and their return to the pool;
// the value a management completion last stored and the current 64-byte
// record built from it (TLV header tag 0x329, length 60, then the value).
enum : uint32_t { WAL_SOC_MGMT_RECORD_BYTES = 64 };
struct wal_soc_tx_compl_records {
  uint32_t mode;
  uint8_t pending[WAL_SOC_TX_COMPL_KINDS];
  uint32_t count[WAL_SOC_TX_COMPL_KINDS];
  uint8_t** table;
  uint32_t table_entries;
  void (*release)(uint8_t* record);
  uint32_t mgmt_value;
  alignas(4) uint8_t mgmt_record[WAL_SOC_MGMT_RECORD_BYTES];
};

// One record of the receive-ring copy debug ring (20 bytes of fields).
struct wal_soc_rx_ring_dbg {
  uint16_t kind;
  uint16_t shadow_rd;
  uint16_t shadow_wr;
  uint16_t host_rd;
  uint16_t host_wr;
  uint16_t free_slots;
  uint16_t filled;
  uint16_t pad;
  uint32_t count;
};

// The receive filter hook: consumes a class-3 MSDU (returns 1) or gives it a
// new class and flag bits (returns 0).
typedef int (*wal_soc_rx_filter_fn)(void* msdu, uint32_t* cls, uint8_t* flags);

struct wal_soc_dp_state {
  uint32_t options;                 // WAL_SOC_OPT_*
  uint32_t rx_options[2];           // both non-zero: every received MSDU is class 0
  volatile uint32_t tx_seq;         // transmit sequence counter (atomic read-modify-write)
  uint32_t vdev_table_size;        // ids wal_soc_get_vdev_by_id takes: 0 up to this
  volatile uint32_t host_buf_count; // host buffers handed to the receive rings
  wal_soc_tx_compl_records* compl_rec;  // null: no per-MSDU records
  wal_soc_rx_filter_fn rx_filter_hook;
  void (*htt_rx_stop)(void);        // the slot of the HTT receive stop hook
  wal_soc_rx_ring_dbg rx_ring_dbg[WAL_SOC_RX_RING_DBG_RECS];
  uint32_t rx_ring_dbg_next;
  pool_ctxt* node_pool;             // made at MAC core initialisation
  uint32_t ipa_offload;             // the IP-accelerator offload flag
};

// The SoC object's data-path words.
wal_soc_dp_state* wal_soc_dp(void);
// The SoC's IP-accelerator offload enable flag (0 by default): set before
// the stack starts by whoever knows the SoC; the MAC core's HTT set-up reads
// it (through the words above) to decide whether the offload is set up.
extern uint32_t wal_soc_ipa_offload_enable;
// Number of MACs (pdevs) of the SoC; 0 before the attach.
uint32_t wal_soc_get_pdev_count(void);
// The MAC index of a pdev.
uint32_t wal_pdev_get_mac_id(const wal_pdev* pdev);
// Non-zero when packet-info collection is on for any type of the mask.
int wal_soc_pkt_info_is_enabled(uint32_t type_mask);
// The two per-vdev A-MPDU aggregation limit bytes.
void wal_vdev_set_ampdu_limits(wal_vdev* vdev, uint8_t limit);
uint8_t wal_vdev_get_ampdu_limit(const wal_vdev* vdev, uint32_t which);
