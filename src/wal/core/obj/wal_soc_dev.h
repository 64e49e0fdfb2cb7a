// The lower MAC's SoC object and its attach.
//
// One wal_soc owns what the MACs of the chip share: the table of physical
// devices (one wal_pdev per MAC), the lower-MAC vdevs by id, the record
// pools of the WAL modules, the lock under which events are delivered, the
// packet-info state and a copy of the attach configuration.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"

struct wal_pdev;
struct wal_vdev;
struct wal_tx_desc_pool;

enum : uint32_t {
  WAL_SOC_MAX_PDEVS = 2,
  WAL_STATUS_OK = 0,
  WAL_STATUS_NO_ENTRY = 1,
  WAL_STATUS_NO_MEMORY = 2,
  WAL_STATUS_BAD_ARG = 3,
  WAL_CHAN_5G_MIN_MHZ = 3000,   // a primary frequency above 2999 MHz counts as 5 GHz
  WAL_RX_REORDER_ACS = 4,
  WAL_RX_REORDER_LISTS = 5,     // the four access categories and "other"
  WAL_PKTINFO_THRESHOLDS = 12,
  WAL_PKTINFO_NODES = 5,
  WAL_PKTINFO_NODE_BYTES = 2048,
};

// The address search table's sizes, as the vdev module builds them.
struct wal_ast_cfg {
  uint16_t table_size;
  uint16_t hash_seed;       // bytes 2-3
  uint8_t rotation;         // byte 4 (low 4 bits used)
  uint8_t overflow_count;   // byte 5
  uint8_t byte6;
  uint8_t short_hash;       // byte 7 (bit 0 used)
  uint8_t byte8;
  uint8_t byte9;
  uint8_t pad[2];
};
static_assert(sizeof(wal_ast_cfg) == 12, "the AST sizes are words 9 to 11");

// The attach configuration the vdev module builds from the host's resource
// configuration (212 bytes, word n at byte 4n).
struct wal_attach_cfg {
  uint32_t max_vdevs;                // word 0
  uint32_t max_peers;                // 1
  uint32_t max_peer_keys;            // 2
  uint32_t word3, word4;
  uint32_t max_tids;                 // 5
  uint32_t max_event_handlers;       // 6
  uint32_t max_vdev_event_handlers;  // 7
  uint32_t max_data_notifiers;       // 8
  wal_ast_cfg ast_cfg;               // 9-11
  uint32_t word12;
  uint32_t index_count_a;            // 13
  uint32_t index_count_b;            // 14
  uint8_t index_mode;                // 15
  uint8_t pad15[3];
  uint32_t word16, word17, word18;
  uint32_t word19;
  uint16_t tx_desc_count;            // 20, low half
  uint16_t word20_hi;
  uint32_t word21;
  uint32_t tdls_vdevs;               // 22
  uint32_t tdls_peers;               // 23
  uint16_t pdev_u16[4];              // 24-25
  uint32_t word26;
  uint32_t word27;
  uint32_t word28_38[11];
  uint32_t rec_pool_small_extra;     // 39
  uint32_t rec_pool_big_extra;       // 40
  uint32_t word41_43[3];
  uint32_t rx_reorder_timeout[WAL_RX_REORDER_ACS];  // 44-47
  uint32_t word48;
  uint32_t word49;
  uint32_t word50, word51;
  uint8_t ba_cfg;                    // byte 208
  uint8_t cce_cfg;                   // byte 209
  uint8_t pad210[2];
};
static_assert(sizeof(wal_attach_cfg) == 212, "the attach configuration is 212 bytes");
static_assert(offsetof(wal_attach_cfg, max_tids) == 20 && offsetof(wal_attach_cfg, ast_cfg) == 36 &&
                  offsetof(wal_attach_cfg, tx_desc_count) == 80 && offsetof(wal_attach_cfg, tdls_vdevs) == 88 &&
                  offsetof(wal_attach_cfg, rec_pool_small_extra) == 156 &&
                  offsetof(wal_attach_cfg, rx_reorder_timeout) == 176 && offsetof(wal_attach_cfg, word49) == 196 &&
                  offsetof(wal_attach_cfg, ba_cfg) == 208,
              "attach configuration words at their places");

// A channel: primary and centre frequencies in MHz, the phy mode, flags.
struct wal_channel {
  uint16_t mhz;
  uint16_t band_center_freq1;
  uint16_t band_center_freq2;
  uint16_t pad;
  uint32_t phy_mode;
  uint16_t flags;          // channel flags (the PHY's channel record keeps them at byte 12 too)
  uint8_t reg_info[2];     // two bytes of the host's channel record, only copied
  uint32_t reserved;
};
static_assert(sizeof(wal_channel) == 20 && offsetof(wal_channel, phy_mode) == 8 && offsetof(wal_channel, flags) == 12,
              "the channel record is 20 bytes, phy mode and flags where the PHY reads them");

// One entry per MAC, built by the vdev module.
struct wal_pdev_attach_param {
  uint32_t caller_word[2];
  const wal_channel* chan;
  const uint8_t* mac_addr;
  void* caller_rec[2];
};

// A receive-reorder wait list per access category (0 BE, 1 BK, 2 VI, 3 VO,
// 4 other): the reorder elements that hold frames, in expiry order, the
// callback that flushes a timed-out element, the list's timer and its time-out.
struct data_rx_reorder_elem;
struct wal_rx_reorder_ac {
  data_rx_reorder_elem* head;
  data_rx_reorder_elem** tail;
  void (*timeout_flush)(void* block, data_rx_reorder_elem* elem);
  cmnos_timer timer;
  uint16_t timeout_ms;
};

// Header of a history ring or buffer of the SoC.
struct wal_soc_buf_hdr {
  void* buf;
  uint16_t next;
  uint16_t capacity;
};

struct wal_pktinfo_node {
  uint8_t used;
  uint8_t capacity;
  uint8_t* buf;
  wal_pktinfo_node* next;
};

struct wal_soc {
  wal_pdev* pdev[WAL_SOC_MAX_PDEVS];
  wal_tx_desc_pool* tx_soc;     // the transmit descriptor pool of the data path
  void* index_table;
  void* ast;
  void* peer_pools;             // the 52-byte block of peer-module pools
  pool_ctxt* vdev_pool;
  uint32_t hw_mode;
  pool_ctxt* vdev_handler_pool;
  void* tx_flow_ctrl;           // the transmit flow-control context (wal_tx_flow_ctrl)
  void* rec_pool_ctx;           // data-path record pools
  cmnos_rmutex_t event_lock;
  void* pause_pools;
  void* tx_flush;
  void* tdls;
  pool_ctxt* vdev_rec16_pool;   // 42 records of 16 bytes per vdev: the vdevs' packet filters
  pool_ctxt* rx_reorder_pool40;
  pool_ctxt* rx_reorder_pool32;
  pool_ctxt* rx_reorder_pool24;
  wal_rx_reorder_ac rx_reorder[WAL_RX_REORDER_LISTS];
  void* data_rx;                // the data-receive block
  uint32_t rx_reorder_budget;
  uint32_t rx_reorder_count;
  uint32_t num_macs;
  wal_soc_buf_hdr tsf_history;
  wal_soc_buf_hdr staid_history;
  wal_soc_buf_hdr glue_buf;
  uint32_t pktinfo_enable[2];
  uint8_t pktinfo_summary[24];
  uint32_t pktinfo_threshold[WAL_PKTINFO_THRESHOLDS];
  wal_pktinfo_node* pktinfo_head;
  wal_pktinfo_node* pktinfo_tail;
  cmnos_rmutex_t pktinfo_lock;
  wal_pktinfo_node pktinfo_node[WAL_PKTINFO_NODES];
  void* rtt;
  void* sw_dtim;
  pool_ctxt* vdev_rec308_pool;
  pool_ctxt* cce_rec_pool;      // cce_cfg + 1 records of 104 bytes
  void* two_rec_block;          // 8-byte block with a pool of two 16-byte records
  uint32_t rx_reorder_pool_ready;
  void* rx_reorder_pool;
  wal_attach_cfg cfg;
  wal_vdev** vdev_by_id;
  uint32_t attached;
  wal_vdev* param51_vdev;       // the vdev that last set vdev parameter 51
  uint32_t hist_count;          // records written to the event history (glue_buf), zn_wal_soc_dev_mode.cpp
  uint32_t hist_seq;            // sequence of the receive, transmit and beamforming history records (atomic)
  // The SoC suspend hook the host-to-target receive side stores at its
  // initialisation (null until it does); the SoC suspend notification calls it.
  void (*htt_tgt_rx_suspend_hook)(void);
  // The hardware glue: the board-data word of operation slot 5 (0 when the
  // slot is empty) and the two RF-control error interrupt ids it bound.
  uint32_t bdf_op5_word;
  uint32_t rfactrl_err_id[WAL_SOC_MAX_PDEVS];
  // Hardware tracing: the mutex of PHY-trace start and stop, and the ranging
  // flag (1 while ranging holds the tracer).
  cmnos_rmutex_t tracing_lock;
  uint32_t rtt_tracing;
  // Receive-reorder and remote-ring buffer counters of the data path
  // (wal_soc_rx_reorder_stats, wal_pdev_stats.h).
  uint32_t rx_reorder_stats[11];
  uint32_t rx_remote_ring_stats[5];
};

// The SoC, through either of its two global pointers.
extern wal_soc* g_wal_soc;
extern wal_soc* g_wal_soc_handle;
// The band mask the last attach gave the coexistence mode set-up.
extern uint32_t g_wal_soc_band_mask;

void wal_soc_store_vdev(wal_vdev* vdev, uint32_t id);
wal_vdev* wal_soc_get_vdev_by_id(uint32_t id);
void wal_soc_remove_vdev(wal_vdev* vdev, uint32_t id);
wal_pdev* wal_soc_get_pdev_handle(uint32_t mac_id);
