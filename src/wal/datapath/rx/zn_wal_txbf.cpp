// Beamforming feedback buffers and the beamforming state of vdevs and peers.
//
// A CV (the steering information of a compressed beamforming feedback
// frame) lives in one of a fixed number of 512-byte buffers, each with a
// 20-byte descriptor. The feedback receiver takes a free one (wal_get_cv),
// fills it and attaches it to one of the peer's four slots (wal_push_cv);
// newer feedback of the same kind replaces the old CV, which is retired at
// once or, while a transmission uses it, marked stale and retired at the
// first chance. The sub-sequence start looks a CV up for a beamformed PPDU
// and raises its busy count (zn_wal_txbf_query_cv), or asks for a sounding
// when none fits; the end of the sub-sequence drops the count and retires
// stale and expired CVs of the peer; a per-vdev timer retires expired ones.
// CV descriptors and peer slots are changed under the CV lock.
//
// The vdev keeps the periodic sounding timer and the beamformee receive
// filter (MAC receive-filter bits 19 and 20, cleared while any blocker
// holds them); both timers run only while the pdev is awake.
//
// The pdev's statistics context samples four pdev counters every 200 ms
// while the pdev is awake (their deltas go to the packet-info throttle and
// the listeners) and renews the unicast peers' sounding requests.
#include "wal/core/obj/wal_txbf.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "whal/whal_recv.h"
#include "whal/whal_xmit.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/datapath/rx/zn_wal_txbf.h"

CMNOS_ASSERT_FILE("zn_wal_txbf");

WLAN_BSS wal_txbf_cv_pool g_wal_txbf_cv_pool;

namespace {
enum : uint32_t {
  CV_POOL_FLAGS = 0x4011,
  CV_ID_TABLE_SHIFT = 12,
  CV_ID_INDEX_MASK = 0xfff,
  CLASS_MASK = 0xf,
  PEER_BF_CV_USER = (1u << 0) | (1u << 3),
  PEER_BF_SOUNDING = (1u << 1) | (1u << 2),
  PEER_BF_FILTER20 = 1u << 2,
  PEER_BF_SOUNDING_OK = 1u << 0,
  SOUNDING_OK_HIGH = 3,
  VDEV_BF_ENABLED = 1u << 0,
  ROLE_BFER = 1u << 0,
  ROLE_ANY = 3,
  BF_BYTE_LOG_MISS = 1u << 7,
  STATUS_FAIL_BITS = 7,
  STATUS_BIT8 = 1u << 8,
  STATUS_BITS_3_4 = 3u << 3,
  ANSWERED_0 = 0, ANSWERED_32 = 32,
  ATTEMPTS_MAX = 7,
  POWER_ASLEEP = 1, POWER_AWAKE = 2, POWER_NONE = 3,
  CHAIN_CFG_AP = 0xc0, CHAIN_CFG_STA = 0xc0, CHAIN_CFG_STA_5 = 0xc1, CHAIN_CFG_STA_8 = 0xc3,
  STREAMS_OVER_4 = 4, STREAMS_OVER_7 = 7,
  SET_SOUNDING_ARM = 0xff,
  BLOCKERS = 16,
  PM_MODULE = 4,
};

wal_txbf_cv_pool& pool() { return g_wal_txbf_cv_pool; }

bool attached(const wal_txbf_cv_desc* d) {
  return d->state == WAL_TXBF_CV_ATTACHED || d->state == WAL_TXBF_CV_STALE;
}

// The descriptor of a CV in one of the peer's slots: owned by the peer and
// attached (the two are kept together under the CV lock).
wal_txbf_cv_desc* slot_desc(wal_peer* peer, uint32_t k) {
  A_ASSERT(cmnos_rmutex_held_by_me(&pool().lock));
  const uint16_t id = peer->txbf_cv_slot[k];
  if (id == WAL_TXBF_SLOT_EMPTY) return nullptr;
  wal_txbf_cv_desc* d = wal_txbf_cv_desc_of(id);
  A_ASSERT(d && d->owner == peer);
  A_ASSERT(attached(d));
  return d;
}

void rx_filter_bits(wal_pdev* pdev, uint32_t bits, bool set) {
  whal_mac_ctx* mac = pdev ? pdev->mac_ctx : nullptr;
  if (!mac) return;
  const uint32_t cur = g_whal_rx_cfg_shadow[mac->mac_id].rx_filter_mask;
  whalSetRxFilter(mac, set ? (cur | bits) : (cur & ~bits));
}

void disarm(cmnos_timer* t, uint8_t* armed) {
  if (*armed) cmnos_timer_disarm(t);
  *armed = 0;
}
void arm(cmnos_timer* t, uint8_t* armed, uint64_t us) {
  if (*armed) return;
  cmnos_timer_arm(t, us, 1);
  *armed = 1;
}
}  // namespace

wal_txbf_cv_desc* wal_txbf_cv_desc_of(uint32_t id) {
  const wal_txbf_cv_pool& p = pool();
  const uint32_t table = (id >> CV_ID_TABLE_SHIFT) & 0xf, index = id & CV_ID_INDEX_MASK;
  if (!p.tables[table] || index >= p.count) return nullptr;
  return &p.tables[table][index];
}

// ---- the pool ----------------------------------------------------------------------------

namespace {
constexpr wal_txbf_cv_ops kCvOps = {.query_cv = zn_wal_txbf_query_cv};
}  // namespace

void wal_txbf_cv_pool_init(wal_soc*, uint32_t count) {
  wal_txbf_register_cv_ops(&kCvOps);
  wal_txbf_cv_pool& p = pool();
  memset(&p, 0, sizeof p);
  cmnos_rmutex_init(&p.lock);
  cmnos_rmutex_init(&p.lock2);
  p.id_width = WAL_TXBF_CV_ID_WIDTH;
  if (!count) return;
  p.descs = (wal_txbf_cv_desc*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, count * sizeof(wal_txbf_cv_desc));
  memset(p.descs, 0, count * sizeof(wal_txbf_cv_desc));
  p.bufs = pool_init_proxy_base(WAL_TXBF_CV_BUF_BYTES, count, CV_POOL_FLAGS);
  A_ASSERT(p.bufs);
  for (uint32_t i = 0; i < count; ++i) {
    p.descs[i].buf = static_cast<uint8_t*>(_pool_alloc(p.bufs));
    A_ASSERT(p.descs[i].buf);
    p.descs[i].state = WAL_TXBF_CV_FREE;
  }
  p.count = count;
  p.tables[0] = p.descs;
}

uint32_t wal_get_cv(wal_pdev*, uint32_t length) {
  wal_txbf_cv_pool& p = pool();
  if (length >= WAL_TXBF_CV_BUF_BYTES || !p.count) return WAL_TXBF_CV_NONE;
  for (uint32_t i = 0; i < p.count; ++i) {
    wal_txbf_cv_desc* d = &p.descs[i];
    if (d->state == WAL_TXBF_CV_TAKEN) continue;
    if (d->state == WAL_TXBF_CV_FREE) {
      A_ASSERT(d->busy == 0);
      A_ASSERT(!d->owner);
      d->state = WAL_TXBF_CV_TAKEN;
      return i;
    }
    A_ASSERT(d->owner);
  }
  return WAL_TXBF_CV_NONE;
}

void wal_free_cv(wal_pdev*, uint32_t id) {
  A_ASSERT(!(id >> CV_ID_TABLE_SHIFT & 0xf));
  A_ASSERT(id != WAL_TXBF_CV_NONE);
  wal_txbf_cv_desc* d = wal_txbf_cv_desc_of(id);
  A_ASSERT(d);
  A_ASSERT(d->busy == 0);
  A_ASSERT(!d->owner);
  d->state = WAL_TXBF_CV_FREE;
}

uint32_t wal_push_cv(wal_peer* peer, uint32_t id) {
  A_ASSERT(peer && id != WAL_TXBF_SLOT_EMPTY);
  wal_txbf_cv_desc* nd = wal_txbf_cv_desc_of(id);
  A_ASSERT(nd);
  const uint32_t c = WAL_TXBF_INFO_CLASS.get(nd->info);
  const uint32_t n = WAL_TXBF_INFO_B0.get(nd->info) + WAL_TXBF_INFO_MU.get(nd->info);
  if (peer->pdev) ++peer->pdev->txbf_cv_pushed[c][n];
  if (peer->vdev) ++peer->vdev->txbf_cv_pushed[c][n];
  cmnos_rmutex_lock(&pool().lock);
  // Newer feedback of the same kind replaces the old CV (a stale one is
  // already replaced and waits only for its transmissions).
  for (uint32_t k = 0; k < WAL_TXBF_PEER_SLOTS; ++k) {
    wal_txbf_cv_desc* d = slot_desc(peer, k);
    if (!d || d->state == WAL_TXBF_CV_STALE) continue;
    const bool both_mu = WAL_TXBF_INFO_MU.get(d->info) && WAL_TXBF_INFO_MU.get(nd->info);
    if (!both_mu && WAL_TXBF_INFO_KIND.get(d->info) != WAL_TXBF_INFO_KIND.get(nd->info)) continue;
    if (d->busy)
      d->state = WAL_TXBF_CV_STALE;
    else
      wal_pop_cv(d);
  }
  A_ASSERT(!nd->owner);
  A_ASSERT(nd->state == WAL_TXBF_CV_TAKEN);
  uint32_t k = 0;
  while (k < WAL_TXBF_PEER_SLOTS && peer->txbf_cv_slot[k] != WAL_TXBF_SLOT_EMPTY) ++k;
  if (k == WAL_TXBF_PEER_SLOTS) {
    cmnos_rmutex_unlock(&pool().lock);
    return WAL_TXBF_PUSH_NO_SLOT;
  }
  peer->txbf_cv_slot[k] = (uint16_t)id;
  nd->state = WAL_TXBF_CV_ATTACHED;
  nd->owner = peer;
  cmnos_rmutex_unlock(&pool().lock);
  return 0;
}

void wal_pop_cv(wal_txbf_cv_desc* d) {
  if (!d || !d->owner) return;
  wal_peer* peer = d->owner;
  for (uint32_t k = 0; k < WAL_TXBF_PEER_SLOTS; ++k) {
    if (slot_desc(peer, k) != d) continue;
    A_ASSERT(d->busy == 0);
    peer->txbf_cv_slot[k] = WAL_TXBF_SLOT_EMPTY;
    d->owner = nullptr;
    d->state = WAL_TXBF_CV_FREE;
    return;
  }
}

// ---- transmissions -------------------------------------------------------------------------

uint32_t zn_wal_txbf_query_cv(wal_pdev*, wal_peer* peer, uint32_t flags, uint32_t* cv) {
  if (cv) *cv = 0;
  if (!peer) return 0;
  A_ASSERT(flags & CLASS_MASK);
  const uint32_t cls = (uint32_t)__builtin_ctz(flags & CLASS_MASK);
  const bool mu = (flags & WAL_TXBF_Q_MU) != 0;
  const uint32_t now = cmnos_get_time_ms();
  cmnos_rmutex_lock(&pool().lock);
  for (uint32_t k = 0; k < WAL_TXBF_PEER_SLOTS; ++k) {
    wal_txbf_cv_desc* d = slot_desc(peer, k);
    if (!d || d->state == WAL_TXBF_CV_STALE || wal_txbf_cv_expired(d->expiry, now)) continue;
    const uint32_t nss = WAL_TXBF_INFO_NSS.get(d->info);
    if ((WAL_TXBF_INFO_MU.get(d->info) != 0) != mu) continue;
    if ((flags & WAL_TXBF_Q_NSS1) && nss == 0) continue;
    if ((flags & WAL_TXBF_Q_NSS2) && !(nss & 2)) continue;
    if ((flags & WAL_TXBF_Q_NSS3) && nss != 3) continue;
    if (WAL_TXBF_INFO_CLASS.get(d->info) != cls) {
      WLAN_MSG(MSG_LEGACY_LOW, "txbf: CV %u passed over for class %u (flags 0x%x)", peer->txbf_cv_slot[k], cls, flags);
      continue;
    }
    A_ASSERT(d->busy <= (int8_t)WAL_TXBF_BUSY_MAX);
    ++d->busy;
    if (cv) *cv = peer->txbf_cv_slot[k];
    cmnos_rmutex_unlock(&pool().lock);
    return 1;
  }
  // No CV: a single-user PPDU asks for a sounding when the peer allows it.
  if (!mu) {
    const bool allowed = (peer->bf_flags & PEER_BF_SOUNDING_OK) || WAL_TXBF_PF_HIGH.get(peer->txbf_flags) == SOUNDING_OK_HIGH;
    if (allowed && !peer->txbf_fb_outstanding && peer->txbf_sounding_wanted == 1) {
      peer->txbf_fb_outstanding = 1;
      peer->txbf_fb_source |= 1;
      ++peer->txbf_sounding_requests;
    } else if (peer->vdev && (peer->vdev->txbf_byte & BF_BYTE_LOG_MISS)) {
      WLAN_MSG(MSG_LEGACY_LOW, "txbf: no CV and no sounding (flags 0x%x)", flags, 0, 0);
    }
  } else {
    ++peer->txbf_sounding_requests;
  }
  cmnos_rmutex_unlock(&pool().lock);
  return 0;
}

void zn_wal_txbf_sub_seq_completion_hdlr(wal_peer* peer, uint16_t status, const uint8_t* cv_buf, uint32_t code) {
  if (!peer) return;
  cmnos_rmutex_lock(&pool().lock);
  if (code == 1 && (status & STATUS_FAIL_BITS)) {
    peer->txbf_fb_outstanding = 0;
    cmnos_rmutex_unlock(&pool().lock);
    return;
  }
  if (!((status & STATUS_BIT8) || (!(status & STATUS_FAIL_BITS) && (status & STATUS_BITS_3_4)))) {
    cmnos_rmutex_unlock(&pool().lock);
    return;
  }
  A_ASSERT(cv_buf);
  wal_txbf_cv_desc* used = nullptr;
  for (uint32_t k = 0; k < WAL_TXBF_PEER_SLOTS && !used; ++k) {
    wal_txbf_cv_desc* d = slot_desc(peer, k);
    if (d && d->buf == cv_buf) used = d;
  }
  A_ASSERT(used);
  A_ASSERT(used->busy > 0);
  --used->busy;
  // Retire what is stale or expired and no longer in use.
  const uint32_t now = cmnos_get_time_ms();
  for (uint32_t k = 0; k < WAL_TXBF_PEER_SLOTS; ++k) {
    wal_txbf_cv_desc* d = slot_desc(peer, k);
    if (d && !d->busy && (d->state == WAL_TXBF_CV_STALE || wal_txbf_cv_expired(d->expiry, now))) wal_pop_cv(d);
  }
  cmnos_rmutex_unlock(&pool().lock);
}

void zn_wal_txbf_ppdu_completion_hdlr(wal_peer* peer, uint32_t kind, uint32_t status) {
  if (!peer || kind > 2) return;
  if (status == ANSWERED_0 || status == ANSWERED_32) {
    if (kind != 0) peer->txbf_sounding_attempts = 0;
    return;
  }
  peer->txbf_fb_outstanding = 0;
  if (peer->txbf_sounding_attempts < ATTEMPTS_MAX) ++peer->txbf_sounding_attempts;
  // No further sounding until the statistics update asks for one again.
  if (peer->txbf_sounding_attempts == ATTEMPTS_MAX) peer->txbf_sounding_wanted = 0;
}

void zn_wal_txbf_cv_expiry_timeout_handler(cmnos_timer*, void* arg) {
  auto* vdev = static_cast<wal_vdev*>(arg);
  wal_txbf_cv_pool& p = pool();
  const uint32_t now = cmnos_get_time_ms();
  cmnos_rmutex_lock(&p.lock);
  for (uint32_t i = 0; i < p.count; ++i) {
    wal_txbf_cv_desc* d = &p.descs[i];
    if (!d->owner || d->owner->vdev != vdev) continue;
    A_ASSERT(attached(d));
    if (d->busy) continue;
    if (d->state == WAL_TXBF_CV_STALE || wal_txbf_cv_expired(d->expiry, now)) wal_pop_cv(d);
  }
  cmnos_rmutex_unlock(&p.lock);
}

// ---- vdev and peer state ---------------------------------------------------------------------

void wal_txbf_vdev_init(wal_vdev* vdev) {
  if (!vdev) return;
  cmnos_timer_setfn(&vdev->txbf_sounding_timer, wal_txbf_sounding_timer_hdlr, vdev);
  cmnos_timer_setfn(&vdev->txbf_expiry_timer, zn_wal_txbf_cv_expiry_timeout_handler, vdev);
  vdev->txbf_words[0] = vdev->txbf_words[1] = 4;
}

void wal_txbf_peer_init(wal_peer* peer) {
  if (!peer) return;
  for (uint16_t& s : peer->txbf_cv_slot) s = WAL_TXBF_SLOT_EMPTY;
  peer->txbf_sounding_wanted = 1;
  peer->txbf_sounding_attempts = 0;
  peer->txbf_fb_outstanding = 0;
  peer->txbf_flags = WAL_TXBF_PF_NC.put(peer->txbf_flags, 7);
}

void wal_txbf_peer_deinit(wal_peer* peer) {
  if (!peer) return;
  WLAN_MSG(MSG_LEGACY_LOW, "wal_txbf_peer_deinit: flags 0x%x", peer->bf_flags & 0xf, 0, 0);
  // The peer's CVs go with it: a descriptor must never point at a freed peer.
  cmnos_rmutex_lock(&pool().lock);
  for (uint32_t k = 0; k < WAL_TXBF_PEER_SLOTS; ++k) {
    wal_txbf_cv_desc* d = peer->txbf_cv_slot[k] != WAL_TXBF_SLOT_EMPTY ? slot_desc(peer, k) : nullptr;
    if (d) {
      d->busy = 0;
      d->owner = nullptr;
      d->state = WAL_TXBF_CV_FREE;
    }
    peer->txbf_cv_slot[k] = WAL_TXBF_SLOT_EMPTY;
  }
  cmnos_rmutex_unlock(&pool().lock);
  wal_vdev* v = peer->vdev;
  if (peer->bf_flags & PEER_BF_CV_USER) {
    peer->bf_flags &= (uint8_t)~PEER_BF_CV_USER;
    peer->txbf_flags &= ~WAL_TXBF_PF_25_26;
    if (v && v->txbf_cv_users && --v->txbf_cv_users == 0) disarm(&v->txbf_expiry_timer, &v->txbf_expiry_armed);
  }
  if (peer->bf_flags & PEER_BF_SOUNDING) {
    if (v && v->txbf_sounding_peers && --v->txbf_sounding_peers == 0) {
      rx_filter_bits(v->pdev, WAL_TXBF_RXF_BIT19, false);
      disarm(&v->txbf_sounding_timer, &v->txbf_sounding_armed);
      if (peer->bf_flags & PEER_BF_FILTER20) rx_filter_bits(v->pdev, WAL_TXBF_RXF_BIT20, false);
    }
    peer->bf_flags &= (uint8_t)~PEER_BF_SOUNDING;
  }
  if (v)
    WLAN_MSG(MSG_LEGACY_LOW, "wal_txbf_peer_deinit: vdev %u CV users %u sounding peers %u", v->vdev_id,
             v->txbf_cv_users, v->txbf_sounding_peers);
}

void wal_txbf_peer_cbf_done(wal_peer* peer, uint32_t flag) {
  if (!peer) return;
  peer->txbf_fb_outstanding = 0;
  if (flag == 0)
    peer->txbf_fb_source |= 1;
  else
    peer->txbf_fb_source &= (uint8_t)~1u;
}

void wal_txbf_peer_set_nc(wal_peer* peer, uint32_t value) {
  if (peer) peer->txbf_flags = WAL_TXBF_PF_NC.put(peer->txbf_flags, value);
}

// ---- sounding and the beamformee filter ------------------------------------------------------

void wal_txbf_sounding_timer_hdlr(cmnos_timer*, void* arg) {
  auto* v = static_cast<wal_vdev*>(arg);
  if (!v || !(v->txbf_vflags & VDEV_BF_ENABLED) || !(v->txbf_role & ROLE_BFER) || !v->pdev) return;
  whal_mac_ctx* mac = v->pdev->mac_ctx;
  if (v->type == WAL_VDEV_TYPE_AP) {
    whalUpdateTxBfChainCfg(mac, CHAIN_CFG_AP, 0);
  } else if (v->type == WAL_VDEV_TYPE_STA && v->bss_peer) {
    uint32_t cfg = CHAIN_CFG_STA;
    if (v->txbf_streams > (int8_t)STREAMS_OVER_7)
      cfg = CHAIN_CFG_STA_8;
    else if (v->txbf_streams > (int8_t)STREAMS_OVER_4)
      cfg = CHAIN_CFG_STA_5;
    whalUpdateTxBfChainCfg(mac, cfg, 0);
  }
}

void wal_txbf_set_sounding(wal_vdev* v, uint32_t value) {
  if (!v || !(v->txbf_role & ROLE_BFER)) return;
  if (value == SET_SOUNDING_ARM) {
    arm(&v->txbf_sounding_timer, &v->txbf_sounding_armed, WAL_TXBF_SOUNDING_PERIOD_US);
    return;
  }
  disarm(&v->txbf_sounding_timer, &v->txbf_sounding_armed);
  if (v->pdev) whalUpdateTxBfChainCfg(v->pdev->mac_ctx, value, 0);
}

void wal_txbf_update_txbfee_filter(wal_vdev* v, uint32_t r, uint32_t unblock) {
  if (!v || !(v->txbf_role & ROLE_ANY) || !v->pdev) return;
  if (r >= BLOCKERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_txbf_update_txbfee_filter: blocker %u refused", r, 0, 0);
    return;
  }
  wal_pdev* pdev = v->pdev;
  wal_pm_request(pdev, WAL_PM_REQ_HOLD, PM_MODULE, __func__, __LINE__, 1);
  if (!unblock) {
    const bool was_empty = v->txbf_blockers == 0;
    v->txbf_blockers |= (uint16_t)(1u << r);
    if (was_empty) {
      rx_filter_bits(pdev, WAL_TXBF_RXF_BIT19, false);
      rx_filter_bits(pdev, WAL_TXBF_RXF_BIT20, false);
    }
  } else {
    const bool was_held = v->txbf_blockers != 0;
    v->txbf_blockers &= (uint16_t)~(1u << r);
    if (was_held && !v->txbf_blockers) {
      rx_filter_bits(pdev, WAL_TXBF_RXF_BIT19, true);
      rx_filter_bits(pdev, WAL_TXBF_RXF_BIT20, true);
    }
  }
  wal_pm_request(pdev, WAL_PM_REQ_RELEASE, PM_MODULE, __func__, __LINE__, 1);
  WLAN_MSG(MSG_LEGACY_LOW, "txbfee filter: unblock %u blockers 0x%x", unblock, v->txbf_blockers, 0);
}

// Events 0x200 and 0x400 carry {old power state, new power state}.
void wal_txbf_pdev_power_evt_hdlr(void* obj, wal_pdev_event* ev, void*) {
  auto* pdev = static_cast<wal_pdev*>(obj);
  if (!pdev || !ev) return;
  const uint32_t state = ev->data[1];
  const bool down = ev->type == WAL_PDEV_EVT_POWER_DOWN && (state == POWER_ASLEEP || state == POWER_NONE);
  const bool up = ev->type == WAL_PDEV_EVT_POWER_UP && state == POWER_AWAKE;
  if (!down && !up) return;
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    if (!(v->txbf_vflags & VDEV_BF_ENABLED)) continue;
    if (down) {
      disarm(&v->txbf_sounding_timer, &v->txbf_sounding_armed);
      disarm(&v->txbf_expiry_timer, &v->txbf_expiry_armed);
    } else {
      if (v->txbf_sounding_peers) arm(&v->txbf_sounding_timer, &v->txbf_sounding_armed, WAL_TXBF_SOUNDING_PERIOD_US);
      if (v->txbf_cv_users) arm(&v->txbf_expiry_timer, &v->txbf_expiry_armed, WAL_TXBF_EXPIRY_PERIOD_US);
    }
    WLAN_MSG(MSG_LEGACY_LOW, "txbf: vdev %u timers running %u", v->vdev_id, down ? 0 : 1, 0);
  }
}

// ---- the statistics context ----------------------------------------------------------------

WLAN_BSS const wal_txbf_stats_ops* g_wal_txbf_stats_ops;

namespace {
enum : uint32_t {
  STATS_RX_SKIP = 0x1c,          // the peer's receive flag byte: bits 2-4 (deleted, special) leave it out
  STATS_ENQUEUE_COUNTER = 1,     // the vdevs' per-AC transmit counter 1: MSDUs enqueued
  STATS_DIR_TX = 0,
};

wal_txbf_stats_ctx* stats_of(wal_pdev* pdev) { return pdev ? static_cast<wal_txbf_stats_ctx*>(pdev->stats_collector) : nullptr; }

void stats_pkt_info(wal_pdev* pdev, const uint32_t* delta, uint32_t kind) {
  if (g_wal_txbf_stats_ops && g_wal_txbf_stats_ops->pkt_info_run)
    g_wal_txbf_stats_ops->pkt_info_run(pdev->pdev_id, delta, pdev->cur_chan.phy_mode, kind);
}

// The four counters now, in the order of WAL_TXBF_STATS_*.
void stats_read(wal_pdev* pdev, uint32_t* now) {
  now[WAL_TXBF_STATS_TX_PPDUS] = pdev->tx_ppdus;
  uint32_t pushed = 0;
  for (const auto& cls : pdev->txbf_cv_pushed)
    for (uint32_t c : cls) pushed += c;
  now[WAL_TXBF_STATS_CV_PUSHED] = pushed;
  now[WAL_TXBF_STATS_ENQUEUED] = wal_vdev_per_ac_stats_sum(pdev, STATS_ENQUEUE_COUNTER, STATS_DIR_TX);
  uint32_t bufs = 0;
  if (const wal_rx_ctxt* rx = pdev->rx_ctxt)
    for (uint32_t b : rx->counters.ring_bufs) bufs += b;
  now[WAL_TXBF_STATS_RX_BUFS] = bufs;
}
}  // namespace

void wal_txbf_stats_register_ops(const wal_txbf_stats_ops* ops) { g_wal_txbf_stats_ops = ops; }

wal_txbf_stats_ctx* wal_txbf_stats_attach(wal_pdev* pdev, uint32_t ast_entries) {
  auto* c = (wal_txbf_stats_ctx*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_txbf_stats_ctx));
  memset(c, 0, sizeof *c);
  cmnos_timer_setfn(&c->timer, wal_txbf_stats_timer_hdlr, pdev);
  c->win_end = ast_entries;
  cmnos_rmutex_init(&c->listeners_lock);
  return c;
}

void wal_txbf_stats_power_evt_hdlr(void* obj, wal_pdev_event* ev, void*) {
  auto* pdev = static_cast<wal_pdev*>(obj);
  wal_txbf_stats_ctx* c = stats_of(pdev);
  if (!c || !ev) return;
  const uint32_t state = ev->data[1];
  if (ev->type == WAL_PDEV_EVT_POWER_DOWN && (state == POWER_ASLEEP || state == POWER_NONE)) {
    stats_pkt_info(pdev, c->delta, WAL_TXBF_STATS_SLEEP);
    disarm(&c->timer, &c->armed);
  } else if (ev->type == WAL_PDEV_EVT_POWER_UP && state == POWER_AWAKE) {
    wal_txbf_stats_sample(pdev, c, WAL_TXBF_STATS_WAKE);
    arm(&c->timer, &c->armed, WAL_TXBF_STATS_PERIOD_US);
  }
}

void wal_txbf_stats_timer_hdlr(cmnos_timer*, void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  wal_txbf_stats_ctx* c = stats_of(pdev);
  if (!c) return;
  ++c->timer_count;
  wal_txbf_stats_update(pdev);
}

void wal_txbf_stats_update(wal_pdev* pdev) {
  wal_txbf_stats_ctx* c = stats_of(pdev);
  if (!c) return;
  auto* t = static_cast<wal_ast_table*>(pdev->ast);
  if (c->win_start < c->win_end) {
    const uint32_t n = t ? (uint32_t)t->table_size + t->overflow_count : 0;
    for (uint32_t i = c->win_start; i < c->win_end && i < n; ++i) {
      wal_peer* p = zn_wal_get_peer_ucast(t, i);
      if (!p || (p->rx_flags & STATS_RX_SKIP) || (t->entries[i].w[1] & WAL_AST_W1_WDS)) continue;
      ++p->txbf_fb_count;
      if (p->txbf_fb_count % WAL_TXBF_STATS_FB_EVERY == 0 && !p->txbf_sounding_wanted) p->txbf_sounding_wanted = 1;
    }
  }
  if (c->win_start <= c->win_end) {
    ++c->sample_count;
    c->win_start = 0;
  }
  wal_txbf_stats_sample(pdev, c, WAL_TXBF_STATS_TICK);
}

void wal_txbf_stats_sample(wal_pdev* pdev, wal_txbf_stats_ctx* rec, uint32_t reason) {
  if (!pdev || !rec) return;
  uint32_t now[WAL_TXBF_STATS_COUNTERS];
  stats_read(pdev, now);
  for (uint32_t i = 0; i < WAL_TXBF_STATS_COUNTERS; ++i) {
    // A counter below its previous value wrapped.
    const uint32_t d = now[i] >= rec->prev[i] ? now[i] - rec->prev[i] : now[i] + (0xffffffffu - rec->prev[i]);
    if (d <= WAL_TXBF_STATS_DELTA_MAX) rec->delta[i] = d;
    rec->prev[i] = now[i];
  }
  rec->reason = reason;
  WLAN_PRINTF(MSG_LEGACY_LOW, "wal_txbf_stats_sample: reason %u deltas %u %u %u %u samples %u", reason, rec->delta[0],
              rec->delta[1], rec->delta[2], rec->delta[3], rec->sample_count);
  stats_pkt_info(pdev, rec->delta, reason);
  cmnos_rmutex_lock(&rec->listeners_lock);
  for (const wal_txbf_stats_listener& l : rec->listeners)
    if (l.fn) l.fn(pdev, rec, l.arg);
  cmnos_rmutex_unlock(&rec->listeners_lock);
}

uint32_t wal_txbf_stats_listener_add(wal_pdev* pdev, wal_txbf_stats_listener_fn fn, void* arg) {
  wal_txbf_stats_ctx* c = stats_of(pdev);
  if (!c || !fn) return WAL_TXBF_STATS_FULL;
  uint32_t rc = WAL_TXBF_STATS_FULL;
  cmnos_rmutex_lock(&c->listeners_lock);
  wal_txbf_stats_listener* free_slot = nullptr;
  for (wal_txbf_stats_listener& l : c->listeners) {
    if (l.fn == fn && l.arg == arg) {
      free_slot = nullptr;
      rc = 0;
      break;
    }
    if (!l.fn && !free_slot) free_slot = &l;
  }
  if (free_slot) {
    *free_slot = {fn, arg};
    rc = 0;
  }
  cmnos_rmutex_unlock(&c->listeners_lock);
  if (rc) WLAN_MSG(MSG_LEGACY_ERROR, "wal_txbf_stats: no listener slot on pdev %u", pdev->pdev_id);
  return rc;
}

void wal_txbf_stats_listener_remove(wal_pdev* pdev, wal_txbf_stats_listener_fn fn, void* arg) {
  wal_txbf_stats_ctx* c = stats_of(pdev);
  if (!c) return;
  cmnos_rmutex_lock(&c->listeners_lock);
  for (wal_txbf_stats_listener& l : c->listeners)
    if (l.fn == fn && l.arg == arg) l = {};
  cmnos_rmutex_unlock(&c->listeners_lock);
}
