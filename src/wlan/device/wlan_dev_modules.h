// What the device initialisation of WMI init makes for the feature modules:
// the module contexts the device keeps (one slot per module), and the pools
// and blocks whose counts the initialisation fixes from the resource
// configuration. The records behind them belong to the modules; entries of
// a pool are WLAN_INIT_ENTRY_BYTES unless a step says otherwise.
#pragma once
#include <stdint.h>

#include "os/buf_chunk.h"
#include "os/pool_mgr_api.h"

enum : uint32_t {
  WLAN_BMISS_HIST_BYTES = 1536,
  WLAN_BMISS_HIST_SIZE = 64,
  WLAN_BPF_PROGRAM_MAX = 4096,
  WLAN_BPF_WORK_BYTES = 336,
  WLAN_PKT_FILTER_MAX = 12,
  WLAN_TDLS_POOL = 43,
  WLAN_SCAN_SCH_N = 21,
  WLAN_AUTH_BLOCK_BYTES = 512,
  WLAN_PPS_MAP_BYTES = 64,
  WLAN_PPS_STATE_INIT = 2,
  WLAN_PPS_ARBITER = 5,
  WLAN_PPS_MAC_VALUE = 4,
  WLAN_PPS_WAL_WORD = 30720000,
  WLAN_MODULE_BLOCK_BYTES = 64,  // a working block whose layout the module owns
};

// Step 12: one record per MAC, also kept in the MAC context.
struct wlan_nlo_ctx;
struct extscan_ctx;
struct lpi_ctx;

struct wlan_dev_mac_rec {
  struct wlan_pdev* pdev;
  void* owner;
  uint32_t flags;                 // low four bits cleared at start
};
// Step 13: the partial power-save record of a MAC, kept in the MAC context
// (wlan/power/wlan_pps.h).
struct wlan_pps_mac_rec;
// Step 14: the byte-code packet filter (wlan/offload/bpf_offload.h).
struct wlan_bpf_ctxt;

struct wlan_dev_module_blocks {
  // Module contexts, in the order of the sequence.
  void* ps_sta;                   // 2
  void* ps_ap;                    // 2: the access point's power save
  void* pm_arbiter;               // 3
  void* smps;                     // 4
  void* resmgr;                   // 5
  void* rtt;                      // 6
  void* beacon_filter;            // 7
  void* wow, *wow_data;           // 8
  void* gtk;                      // 9
  void* scan_sch;                 // 10
  pool_ctxt* bmiss[4];            // 11: n, 8n; n, 6n
  uint8_t* bmiss_hist;            // 11: 1536 bytes
  uint16_t bmiss_hist_next, bmiss_hist_size;
  wlan_dev_mac_rec* mac_recs;     // 12: one per MAC
  pool_ctxt* pps;                 // 13: V
  wlan_pps_mac_rec* pps_macs;     // 13: one per MAC when V
  wlan_bpf_ctxt* bpf;             // 14
  void* roam;                     // 18
  void* suppl;                    // 19
  lpi_ctx* lpi;                   // 20
  wlan_nlo_ctx* nlo;              // 22
  void* arp_ns_block;             // 24
  pool_ctxt* arp_ns_one;
  pool_ctxt* arp_ns;              // 24: O
  void* pmf_block;
  pool_ctxt* pmf_one;
  pool_ctxt* pmf;                 // 24: V
  pool_ctxt* keymgmt;             // 24: the vdevs' saved keys, four per vdev
  pool_ctxt* pkt_filter;          // 25: O
  uint8_t* pkt_filter_table;      // 25: count records
  uint32_t pkt_filter_count;
  struct obss_scan_ctx* obss;     // 26: the OBSS scan offload (its pool of 2, pair list and timer)
  pool_ctxt* tdls[3];             // 27: t, t x cfg 0x80, 43
  void* rmc;                      // 28
  void* holder;                   // 29: arena 1
  void* holder_work;
  extscan_ctx* extscan;           // 32
  struct wlan_anqp_ctx* anqp;     // 33
  buf_chunk* chunk;               // 35
  uint16_t chunk_words[3];        // 35: 255 each
  pool_ctxt* traffic_mon[2];      // 36: O, 2O
  uint8_t* block37;               // 37
  pool_ctxt* pool64, *pool5;
  uint8_t* auth_block;            // 37: 512 bytes
  void* btm;                      // 38
  pool_ctxt* wlm[2];              // 39: V, 6V
  uint8_t* twt;                   // 40
  uint8_t* twt_work;
  pool_ctxt* twt_one;

  // The device initialisation around the sequence (WMI init).
  pool_ctxt* quiet_ie;            // V
  pool_ctxt* offload_vdev_pool;   // O
  pool_ctxt* csa;                 // O
  uint8_t* keepalive;             // keep-alive slots, 2 bytes each
  uint32_t keepalive_count;
  uint8_t* slots;                 // slot entries of cfg 0x88
  uint32_t slot_count;
  uint8_t* soc_block;
};
extern wlan_dev_module_blocks g_wlan_dev_module_blocks;

enum : uint32_t { WLAN_KEEPALIVE_ENTRY_BYTES = 2, WLAN_SLOT_ENTRY_BYTES = 8 };

// A zero-filled pool of n entries of `size` bytes (rounded up to a multiple
// of 4, at least 4) from arena 3 when the
// arena has room for it; null for n = 0. *fail is set when it has none
// (nothing is then allocated).
pool_ctxt* wlan_dev_pool(uint32_t n, uint32_t size, uint32_t flags, bool* fail);
// A zero-filled block of `size` bytes from arena `arena`; *fail set when it
// cannot be had.
void* wlan_dev_block(uint32_t size, uint32_t arena, bool* fail);
