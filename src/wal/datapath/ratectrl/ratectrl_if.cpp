// Rate-control records and their life cycle: the device context with its
// pools, the vdev context, a peer's home node and its second node for
// another channel, and the node's rate state. Everything here runs on the
// thread that owns the WAL pdev, or on the thread of the command that makes
// or frees the vdev or peer.
#include <string.h>

#include "halphy/device/comDev_bdf.h"
#include "halphy/halphy_bdf.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

CMNOS_ASSERT_FILE("ratectrl_if");

namespace {
enum : uint32_t {
  VDEV_POOL_OPTS = 9,
  NODE_POOL_OPTS = 1,
  STATE_POOL_OPTS = 1,
  MASK_LEGACY = 0xfff,
  MASK_HT = 0xffff,
  MASK_VHT = 0xfffff,
  MASK_VHT160 = 0x3ff,
  SGI_HT_MCS = 0x80,
  SGI_VHT_MCS = 0x380,
  SGI_PER_LIMIT = 10,
  VDEV_MAX_NSS = 2,
  MGMT_RATE_CODE = 3,                 // OFDM 6 Mb/s
  VDEV_TYPES_COPIED = 6,
  // Board rate-control record: byte positions.
  BDF_GTX_PER_THRESHOLD = 20,
  BDF_GTX_PER_MARGIN = 21,
  BDF_GTX_TPC_STEP = 22,
  BDF_GTX_TPC_MIN = 24,
  BDF_GTX_TPC_MIN_11B = 25,
  BDF_GTX_BW_MASK = 27,
  BDF_GTX_USER_MASK = 29,
  BDF_GTX_LEGACY_LO = 36,
  BDF_GTX_LEGACY_HI = 40,
  BDF_GTX_HT = 44,
  BDF_GTX_VHT = 48,
  USER_GTX_MASK_DEFAULT = 0x10a,
  GTX_LEGACY_LO_BITS = 0xf,
  HOME_IDX = 0,
  SECOND_IDX = 1,
};

// The device context: the three pools and the scratch state a node without
// its own state borrows for one update.
struct rate_pdev_ctxt {
  pool_ctxt* vdev_pool;
  pool_ctxt* node_pool;
  pool_ctxt* state_pool;
  rc_peer_state scratch;
};

WLAN_BSS rate_pdev_ctxt* g_rate_pdev;

uint32_t bdf_word(const uint8_t* rec, uint32_t at) {
  if (at + 4 > HALPHY_BDF_RATE_CTRL_BYTES) return 0;  // outside the board's record
  uint32_t w;
  memcpy(&w, rec + at, sizeof w);
  return w;
}

void load_gtx(rate_vdev_ctxt* c) {
  uint8_t rec[HALPHY_BDF_RATE_CTRL_BYTES];
  halphy_bdf_GetRateCtrlCfg(rec, 0);
  c->gtx_mask[0] = (bdf_word(rec, BDF_GTX_LEGACY_LO) & GTX_LEGACY_LO_BITS) |
                   (bdf_word(rec, BDF_GTX_LEGACY_HI) & ~(uint32_t)GTX_LEGACY_LO_BITS);
  c->gtx_mask[1] = bdf_word(rec, BDF_GTX_HT);
  c->gtx_mask[2] = bdf_word(rec, BDF_GTX_VHT);
  c->gtx_mask[3] = 0;
  c->user_gtx_mask = rec[BDF_GTX_USER_MASK] ? (uint64_t)rec[BDF_GTX_USER_MASK] : (uint64_t)USER_GTX_MASK_DEFAULT;
  c->gtx_per_threshold = rec[BDF_GTX_PER_THRESHOLD];
  c->gtx_per_margin = rec[BDF_GTX_PER_MARGIN];
  c->gtx_tpc_step = rec[BDF_GTX_TPC_STEP];
  c->gtx_tpc_min = rec[BDF_GTX_TPC_MIN];
  c->gtx_tpc_min_11b = rec[BDF_GTX_TPC_MIN_11B];
  c->gtx_bw_mask = rec[BDF_GTX_BW_MASK];
}

rc_peer_state* rc_state_alloc() { return g_rate_pdev ? static_cast<rc_peer_state*>(_pool_alloc(g_rate_pdev->state_pool)) : nullptr; }
void rc_state_free(rc_peer_state* s) {
  if (s && g_rate_pdev && s != &g_rate_pdev->scratch) _pool_free(g_rate_pdev->state_pool, s);
}

void rc_state_reset(rc_state* s) {
  memset(s->probe_ts, 0, sizeof s->probe_ts);
  memset(s->fail_count, 0, sizeof s->fail_count);
  memset(s->rate_max, 0, sizeof s->rate_max);
  memset(s->probe_interval, 0, sizeof s->probe_interval);
  for (uint32_t b = 0; b < RC_BWS; ++b) {
    const uint32_t n = wal_rc_get_num_spatial_stream_supported_by_bandwidth(b);
    for (uint32_t k = 0; k < n; ++k) s->probe_interval[b][k] = RC_INTERVAL_RESET;
  }
  s->last_probe_rix = 0;
  memset(s->probe_rix, RC_NONE, sizeof s->probe_rix);
  s->bw_probe_mask = 0;
  s->prot_failed = 0;
  s->rts_bl_state = 0;
  s->rts_leg_fail = s->rts_vht_fail = 0;
  memset(s->probe_credit, 0, sizeof s->probe_credit);
}

// A zeroed node with its own rate state; null when either pool is empty
// (the node goes back).
rate_node* node_with_state(void* peer, rate_node* reuse) {
  rate_node* n = reuse ? reuse : static_cast<rate_node*>(_pool_alloc(g_rate_pdev->node_pool));
  if (!n) return nullptr;
  memset(n, 0, sizeof *n);
  n->rc = rc_state_alloc();
  A_ASSERT(n->rc);
  n->peer = peer;
  n->fixed_rix = -1;
  rc_peer_state_init(n, peer, nullptr);
  return n;
}

rate_node* home_of(rate_node* cur) { return cur ? (cur->home ? cur->home : cur) : nullptr; }
}  // namespace

// ---- device ----------------------------------------------------------------------------------

int RATE_PdevInit(void* device, uint32_t vdevs, uint32_t peers, uint32_t reserved, wal_pdev* const* pdevs,
                  uint32_t n_pdevs) {
  auto* c = static_cast<rate_pdev_ctxt*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(rate_pdev_ctxt)));
  if (!c) return RC_INIT_NO_MEMORY;
  memset(c, 0, sizeof *c);
  const uint32_t nodes = peers + 2 > vdevs ? peers + 2 : vdevs;
  c->vdev_pool = vdevs ? pool_init_proxy_base_no_assert(sizeof(rate_vdev_ctxt), vdevs, VDEV_POOL_OPTS) : nullptr;
  c->node_pool = pool_init_proxy_base_no_assert(sizeof(rate_node), nodes, NODE_POOL_OPTS);
  if ((vdevs && !c->vdev_pool) || !c->node_pool) return RC_INIT_NO_MEMORY;
  const uint32_t states = peers + 1 > reserved ? peers + 1 - reserved : 0;
  c->state_pool = states ? pool_init_proxy_base_no_assert(sizeof(rc_peer_state), states, STATE_POOL_OPTS) : nullptr;
  if (states && !c->state_pool) return RC_INIT_NO_MEMORY;
  g_rate_pdev = c;
  rc_sm_create(device);
  for (uint32_t i = 0; pdevs && i < n_pdevs; ++i)
    if (pdevs[i]) {
      pdevs[i]->rc.update_hook = RATE_Update_handler;
      // No source restricts the legacy rates yet: each allows all of them.
      pdevs[i]->rc.legacy_mask[0] = pdevs[i]->rc.legacy_mask[1] = MASK_LEGACY;
    }
  WLAN_MSG(MSG_LEGACY_HIGH, "RATE_PdevInit: vdevs %u nodes %u states %u", vdevs, nodes, states);
  return RC_INIT_OK;
}

bool RATE_PdevReady() { return g_rate_pdev != nullptr; }

// ---- vdev ------------------------------------------------------------------------------------

// One counter for every vdev, so that a context made again (or another
// vdev's in its place) never takes a generation a kept run saw. The
// vdevs' settings are written on the host's and the transmit threads.
namespace {
WLAN_BSS uint32_t g_rc_vdev_gen;
}
void rc_vdev_settings_changed(rate_vdev_ctxt* vc) {
  if (vc) vc->gen = __atomic_add_fetch(&g_rc_vdev_gen, 1, __ATOMIC_RELAXED);
}

rate_vdev_ctxt* RATE_VdevInit(void* vdev, rate_vdev_ctxt* c, uint32_t type, uint32_t subtype, uint32_t third) {
  if (!c) {
    A_ASSERT(g_rate_pdev && g_rate_pdev->vdev_pool);
    c = static_cast<rate_vdev_ctxt*>(_pool_alloc(g_rate_pdev->vdev_pool));
    A_ASSERT(c);
  }
  memset(c, 0, sizeof *c);
  c->rate_table = &whal_rate_table;
  static constexpr uint32_t masks[RC_MODES] = {MASK_LEGACY, MASK_HT, MASK_HT, MASK_VHT, MASK_VHT, MASK_VHT, MASK_VHT160};
  memcpy(c->eff_mask, masks, sizeof masks);
  memcpy(c->cfg_mask, masks, sizeof masks);
  c->sgi_ht_mcs = SGI_HT_MCS;
  c->sgi_vht_mcs = SGI_VHT_MCS;
  c->ht_limit[0] = c->ht_limit2[0] = 0xff;
  c->ht_limit[1] = c->ht_limit2[1] = 0xffff;
  c->vht_limit[0] = c->vht_limit2[0] = 0x3ff;
  c->vht_limit[1] = c->vht_limit2[1] = 0xfffff;
  c->vdev = vdev;
  c->sgi_per_limit = SGI_PER_LIMIT;
  c->max_nss = VDEV_MAX_NSS;
  // The management rate from rate code 3; the RTS rate starts equal to it.
  c->mgmt_rix = whal_rate_table.get_rix_from_rate_code(&whal_rate_table, MGMT_RATE_CODE, 0);
  c->alt_rix = RC_NONE;
  c->rts_rix = c->mgmt_rix;
  c->subtype = (uint8_t)subtype;
  if (type <= VDEV_TYPES_COPIED) c->type = (uint8_t)type;
  c->third = third;
  load_gtx(c);
  rc_vdev_settings_changed(c);
  WLAN_MSG(MSG_LEGACY_MED, "RATE_VdevInit: type %u subtype %u mgmt rix %u", type, subtype, c->mgmt_rix);
  return c;
}

void RATE_vdev_ctxt_free(rate_vdev_ctxt* c) {
  if (!g_rate_pdev) return;
  A_ASSERT(c);
  _pool_free(g_rate_pdev->vdev_pool, c);
}

// ---- peer nodes ------------------------------------------------------------------------------

bool rc_peer_has_no_node(uint32_t peer_type, uint32_t vdev_type) {
  return peer_type == RC_PEER_TYPE_HIDDEN || peer_type == RC_PEER_TYPE_3 ||
         (peer_type == RC_PEER_TYPE_OWN && (vdev_type == RC_VDEV_TYPE_AP || vdev_type == RC_VDEV_TYPE_NDI));
}

void rc_peer_state_init(rate_node* n, void* peer, rate_vdev_ctxt* vctx) {
  A_ASSERT(n && n->rc);
  rc_peer_state* s = n->rc;
  n->peer = peer;
  s->sgi = 0;
  memset(s->valid.mask, 0, sizeof s->valid.mask);
  memset(s->valid.count, 0, sizeof s->valid.count);
  rc_state_reset(&s->state);
  s->max_ht_mcs = s->max_vht_mcs = RC_NONE;
  memset(&s->memo, 0, sizeof s->memo);  // nothing of the rate finder to repeat yet
  s->code_ok = 0;
  if (vctx) memset(vctx->rts_counts, 0, sizeof vctx->rts_counts);
}

rate_node* RATE_NodeInit(void* peer, rate_node* cur, uint32_t peer_type, uint32_t vdev_type) {
  if (rc_peer_has_no_node(peer_type, vdev_type)) return nullptr;
  A_ASSERT(g_rate_pdev);
  rate_node* n = node_with_state(peer, cur);
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_NodeInit: no rate node left");
    return nullptr;
  }
  n->home = n;
  return n;
}

void RATE_peer_ctxt_free(void*, rate_node** cur) {
  if (!g_rate_pdev || !cur || !*cur) return;
  rate_node* home = home_of(*cur);
  rate_node* second = home->second;
  rc_state_free(home->rc);
  _pool_free(g_rate_pdev->node_pool, home);
  if (second) {
    rc_state_free(second->rc);
    _pool_free(g_rate_pdev->node_pool, second);
  }
  *cur = nullptr;
}

rate_node* RATE_NodeFindByFreq(rate_node* cur, uint16_t mhz) {
  rate_node* home = home_of(cur);
  if (!home) return nullptr;
  if (home->node_mhz == mhz) return home;
  if (home->second && home->second->node_mhz == mhz) return home->second;
  return nullptr;
}

rate_node* RATE_NodeInit_OffChan(rate_node* cur, uint16_t mhz) {
  rate_node* home = home_of(cur);
  A_ASSERT(home && g_rate_pdev);
  rate_node* n = RATE_NodeFindByFreq(home, mhz);
  if (n) return n;
  n = RATE_NodeFindByFreq(home, 0);
  if (!n) {
    A_ASSERT(!home->second);  // one second node at most: callers unbind first
    n = node_with_state(home->peer, nullptr);
    if (!n) {
      WLAN_MSG(MSG_LEGACY_ERROR, "INIT_RATE_NODE: No memory!");
      return nullptr;
    }
    n->home = home;
    home->second = n;
  }
  n->chan_mhz = n->node_mhz = mhz;
  WLAN_MSG(MSG_LEGACY_MED, "INIT_RATE_NODE: mhz=%d rc_node=0x%x", mhz, (uint32_t)(uintptr_t)n);
  return n;
}

void RATE_NodeDeinit_OffChan(rate_node* cur, uint16_t mhz) {
  WLAN_MSG(MSG_LEGACY_MED, "DEINIT_RATE_NODE: mhz=%d", mhz);
  rate_node* n = RATE_NodeFindByFreq(cur, mhz);
  if (n) n->chan_mhz = n->node_mhz = 0;
}

uint32_t RATE_NodeGetRateNodeIdx(const rate_node* cur, const rate_node* node) {
  const rate_node* home = cur ? (cur->home ? cur->home : cur) : nullptr;
  A_ASSERT(home && node);
  if (node == home) return HOME_IDX;
  A_ASSERT(node == home->second);
  return SECOND_IDX;
}

void RATE_NodeSwap(rate_node** cur, wal_peer* wal, uint16_t mhz) {
  if (!cur || !*cur) return;
  rate_node* n = RATE_NodeFindByFreq(*cur, mhz);
  if (!n) {
    WLAN_MSG(MSG_LEGACY_MED, "RC_NODE_SWAP Ignore mhz=%d", mhz);
    return;
  }
  const uint32_t from = RATE_NodeGetRateNodeIdx(*cur, *cur), to = RATE_NodeGetRateNodeIdx(*cur, n);
  WLAN_MSG(MSG_LEGACY_MED, "RC_NODE_SWAP: mhz=%d rc_idx=[%d - %d]", mhz, from, to);
  // The saved slot always holds the schedule of the node that is not current.
  if (wal) {
    if (from) wal_rc_swap_rate_sched(wal, from - 1);
    if (to) wal_rc_swap_rate_sched(wal, to - 1);
  }
  *cur = n;
}

void RATE_CopyPeerRateInfo(const rate_node* cur, uint8_t out[RC_BWS * RC_NSS]) {
  A_ASSERT(cur && cur->rc && out);
  memcpy(out, cur->rc->state.rate_max, RC_BWS * RC_NSS);
}

int rc_node_copy_params(rate_node* n, const rate_peer_params* p) {
  A_ASSERT(n && p);
  // The host's PHY mode selects the node's mode tables: one outside 0-15
  // is refused before anything of the node changes.
  if (p->phy_mode > RC_PHY_MODE_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rc_node_copy_params: phy mode %u refused", p->phy_mode);
    return -1;
  }
  n->flags = p->peer_flags;
  // Rate control keeps one or two streams: the host's counts are bounded.
  uint8_t nss = p->nss;
  if (nss < 1 || nss > RC_NSS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rc_node_copy_params: stream count %u bounded to 1-2", nss);
    nss = nss < 1 ? (uint8_t)1 : (uint8_t)RC_NSS;
  }
  uint8_t nss160 = p->nss160;
  if (nss160 > nss) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rc_node_copy_params: 160-MHz stream count %u bounded to %u", nss160, nss);
    nss160 = nss;
  }
  const uint8_t ss_mask = (uint8_t)(p->ss_mask & ((1u << nss) - 1));
  n->ss_mask = ss_mask ? ss_mask : (uint8_t)((1u << nss) - 1);
  n->nss = nss;
  n->nss160 = nss160;
  n->phy_mode = p->phy_mode;
  n->ht_mcs = p->ht_mcs;
  n->vht_mcs_map = p->vht_mcs_map;
  n->legacy_set = (uint16_t)(p->legacy_set & MASK_LEGACY);
  n->vht_limits = p->vht_limits;
  n->ht_cap = p->ht_cap;
  n->vht_cap = p->vht_cap;
  if (p->mhz) n->chan_mhz = n->node_mhz = p->mhz;
  return 0;
}
