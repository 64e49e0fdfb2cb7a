// Beamforming feedback buffers (CVs) and the beamforming state of vdevs and
// peers (zn_wal_txbf.cpp, in the receive data path). The transmit path
// looks a CV up for a beamformed PPDU and gives it back at the end of the
// sub-sequence; the feedback receiver takes a buffer and attaches it to
// the peer; the vdev's expiry timer and newer feedback of the same kind
// retire old ones.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"

struct wal_soc;
struct wal_pdev;
struct wal_vdev;
struct wal_peer;
struct wal_pdev_event;
struct cmnos_timer;
struct pool_ctxt;

enum : uint32_t {
  WAL_TXBF_CV_BUF_BYTES = 512,
  WAL_TXBF_CV_ID_WIDTH = 9,                 // ids below 512 are accepted
  WAL_TXBF_CV_NONE = 0xffff,                // wal_get_cv: no CV
  WAL_TXBF_SLOT_EMPTY = 0xff,               // an empty peer slot
  WAL_TXBF_PEER_SLOTS = 4,
  WAL_TXBF_PUSH_NO_SLOT = 8,                // wal_push_cv: the peer has no free slot
  WAL_TXBF_CV_FREE = 0, WAL_TXBF_CV_TAKEN = 1, WAL_TXBF_CV_ATTACHED = 2, WAL_TXBF_CV_STALE = 3,
  WAL_TXBF_BUSY_MAX = 7,
  WAL_TXBF_EXPIRY_PERIOD_US = 100000,
  WAL_TXBF_SOUNDING_PERIOD_US = 5000000,
  WAL_TXBF_CLASSES = 4, WAL_TXBF_COUNTS = 3,
  // Query flags of a CV lookup.
  WAL_TXBF_Q_MU = 1u << 4,
  WAL_TXBF_Q_NSS1 = 1u << 8, WAL_TXBF_Q_NSS2 = 1u << 9, WAL_TXBF_Q_NSS3 = 1u << 10,
  // The receive-filter bits the sounding peers and beamformee blockers use.
  WAL_TXBF_RXF_BIT19 = 1u << 19, WAL_TXBF_RXF_BIT20 = 1u << 20,
};

// `info` of a CV: the kind of the feedback.
constexpr wlan_field32 WAL_TXBF_INFO_B0 = {0, 1};
constexpr wlan_field32 WAL_TXBF_INFO_MU = {1, 1};
constexpr wlan_field32 WAL_TXBF_INFO_NSS = {2, 2};
constexpr wlan_field32 WAL_TXBF_INFO_CLASS = {4, 2};
constexpr wlan_field32 WAL_TXBF_INFO_KIND = {0, 9};
// The peer's beamforming flags word (beside the capability bits 0-3 of bf_flags).
constexpr wlan_field32 WAL_TXBF_PF_NC = {22, 3};
constexpr wlan_field32 WAL_TXBF_PF_HIGH = {25, 7};
constexpr uint32_t WAL_TXBF_PF_25_26 = 3u << 25;

struct wal_txbf_cv_desc {
  uint8_t* buf;
  uint32_t info;
  uint16_t len;
  uint8_t state;
  int8_t busy;
  uint8_t expiry;      // low 8 bits of the ms time it expires at
  wal_peer* owner;
};

struct wal_txbf_cv_pool {
  wal_txbf_cv_desc* descs;
  uint32_t count;
  uint32_t id_width;
  wal_txbf_cv_desc* tables[16];   // by id bits 12-15; only table 0 exists
  pool_ctxt* bufs;
  cmnos_rmutex_t lock;            // the CV lock
  cmnos_rmutex_t lock2;
};
extern wal_txbf_cv_pool g_wal_txbf_cv_pool;

// True when a CV with expiry byte `expiry` has expired at time `now_ms`:
// (now - expiry) mod 256 at most 128.
inline bool wal_txbf_cv_expired(uint8_t expiry, uint32_t now_ms) { return (uint8_t)(now_ms - expiry) <= 128; }

// The transmit path beside the receive path reaches the CV lookup through
// the pool's registration (its init registers zn_wal_txbf_query_cv).
struct wal_txbf_cv_ops {
  uint32_t (*query_cv)(wal_pdev* pdev, wal_peer* peer, uint32_t flags, uint32_t* cv);
};
void wal_txbf_register_cv_ops(const wal_txbf_cv_ops* ops);
extern const wal_txbf_cv_ops* g_wal_txbf_cv_ops;
// Nothing registered (no pool): no CV (0, *cv 0) and no sounding asked for.
inline uint32_t wal_txbf_query_cv(wal_pdev* pdev, wal_peer* peer, uint32_t flags, uint32_t* cv) {
  const wal_txbf_cv_ops* o = g_wal_txbf_cv_ops;
  if (o && o->query_cv) return o->query_cv(pdev, peer, flags, cv);
  if (cv) *cv = 0;
  return 0;
}

// ---- the beamforming statistics context (one per pdev) ---------------------------------
// Every 200 ms while the pdev is awake the context counts a feedback tick
// for each unicast peer of the address-search table (asking for a sounding
// again every fifth) and samples four pdev counters: their deltas feed the
// packet-info throttle and every registered listener.
enum : uint32_t {
  WAL_TXBF_STATS_PERIOD_US = 200000,
  WAL_TXBF_STATS_COUNTERS = 4,
  WAL_TXBF_STATS_LISTENERS = 4,
  WAL_TXBF_STATS_FULL = 1,                  // listener registration: no free slot
  WAL_TXBF_STATS_DELTA_MAX = 0x7ffffffe,    // a larger delta is not stored
  WAL_TXBF_STATS_FB_EVERY = 5,              // feedback ticks per renewed sounding request
  // Sample reasons, which are also the packet-info kinds (0: the pdev sleeps).
  WAL_TXBF_STATS_SLEEP = 0, WAL_TXBF_STATS_WAKE = 1, WAL_TXBF_STATS_TICK = 2,
  // The four counters sampled, in order.
  WAL_TXBF_STATS_TX_PPDUS = 0,              // PPDUs the transmit path posted (wal_pdev::tx_ppdus)
  WAL_TXBF_STATS_CV_PUSHED = 1,             // CVs pushed to the pdev's peers (all classes and counts)
  WAL_TXBF_STATS_ENQUEUED = 2,              // MSDUs enqueued, over every vdev's access categories
  WAL_TXBF_STATS_RX_BUFS = 3,               // receive buffers named by status records (every ring)
};
struct wal_txbf_stats_ctx;
typedef void (*wal_txbf_stats_listener_fn)(wal_pdev* pdev, const wal_txbf_stats_ctx* rec, void* arg);
struct wal_txbf_stats_listener {
  wal_txbf_stats_listener_fn fn;
  void* arg;
};
struct wal_txbf_stats_ctx {
  cmnos_timer timer;
  uint8_t armed;
  uint32_t timer_count;
  uint32_t sample_count;
  uint32_t win_start, win_end;              // the address-search indices of the feedback window
  uint32_t prev[WAL_TXBF_STATS_COUNTERS];   // the counters at the last sample
  uint32_t delta[WAL_TXBF_STATS_COUNTERS];
  uint32_t reason;                          // of the last sample
  cmnos_rmutex_t listeners_lock;
  wal_txbf_stats_listener listeners[WAL_TXBF_STATS_LISTENERS];
};
// What the samples reach above the data path: the packet-info throttle
// (mac id, the four deltas, the MAC's phy mode, kind), registered by the
// WAL core. An empty slot does nothing.
struct wal_txbf_stats_ops {
  void (*pkt_info_run)(uint32_t mac_id, const uint32_t* delta, uint32_t mode, uint32_t kind);
};
