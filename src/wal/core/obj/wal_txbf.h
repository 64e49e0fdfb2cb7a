// Beamforming feedback buffers (CVs) and the beamforming state of vdevs and
// peers (zn_wal_txbf.cpp, in the receive data path). The transmit path
// looks a CV up for a beamformed PPDU and gives it back at the end of the
// sub-sequence; the feedback receiver takes a buffer and attaches it to
// the peer; the vdev's expiry timer and newer feedback of the same kind
// retire old ones.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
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

void wal_txbf_cv_pool_init(wal_soc* soc, uint32_t count);
uint32_t wal_get_cv(wal_pdev* pdev, uint32_t length);
void wal_free_cv(wal_pdev* pdev, uint32_t id);
uint32_t wal_push_cv(wal_peer* peer, uint32_t id);
void wal_pop_cv(wal_txbf_cv_desc* desc);
wal_txbf_cv_desc* wal_txbf_cv_desc_of(uint32_t id);
// A CV for a transmission to `peer` with query flags `flags` (bit c the
// bandwidth class, bits 8-10 the streams, bit 4 multi-user): 1 with its id
// in *cv (busy count raised), or 0 (a sounding may have been requested).
uint32_t zn_wal_txbf_query_cv(wal_pdev* pdev, wal_peer* peer, uint32_t flags, uint32_t* cv);
// End of a sub-sequence user: its 16-bit completion status, the CV buffer
// it used (0: none), the end code.
void zn_wal_txbf_sub_seq_completion_hdlr(wal_peer* peer, uint16_t status, const uint8_t* cv_buf, uint32_t code);
// Sounding outcome of a completed PPDU user (kind 0, 1 or 2).
void zn_wal_txbf_ppdu_completion_hdlr(wal_peer* peer, uint32_t kind, uint32_t status);
void zn_wal_txbf_cv_expiry_timeout_handler(cmnos_timer* timer, void* vdev);
void wal_txbf_vdev_init(wal_vdev* vdev);
void wal_txbf_peer_init(wal_peer* peer);
void wal_txbf_peer_deinit(wal_peer* peer);
void wal_txbf_peer_cbf_done(wal_peer* peer, uint32_t flag);
void wal_txbf_peer_set_nc(wal_peer* peer, uint32_t value);
void wal_txbf_sounding_timer_hdlr(cmnos_timer* timer, void* vdev);
void wal_txbf_set_sounding(wal_vdev* vdev, uint32_t value);
void wal_txbf_update_txbfee_filter(wal_vdev* vdev, uint32_t blocker, uint32_t unblock);
void wal_txbf_pdev_power_evt_hdlr(void* pdev, wal_pdev_event* ev, void* arg);
