// The transmit descriptor manager (see zn_wal_tx_dm.h): the bin tree built
// for the host descriptor count, the three vdev slots that own its bin
// sets, the per-category count of TIDs with descriptors in use, and the
// video-over-wireless bins of single video TIDs.
//
// A vdev gets a slot when its host flow starts and gives it back when the
// flow stops (zn_wal_tx_flow_ctrl.cpp). The activity state says whether one
// or several access categories have active TIDs; going back to one waits
// 100 ms on the settle timer before the state returns to 0, so a category
// that pauses briefly does not flip the enqueue's general-bin rule.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"

CMNOS_ASSERT_FILE("zn_wal_tx_dm");

namespace {
// Watch values: the VI activity and the video-over-wireless reservation.
constexpr uint16_t kWatchViActive = 520, kWatchViIdle = 120, kWatchVowBase = 120;

tx_dm_ctx* ctx_of() {
  A_ASSERT(g_tx_dm_ctx && g_tx_dm_ctx->bins);
  return g_tx_dm_ctx;
}

// Access category (BE 0, BK 1, VI 2, VO 3) of a TID; TIDs above 7 count as BE.
uint32_t tid_ac(uint32_t tid) {
  return wal_tid_to_ac(tid);  // TX_DM_KIND_* are the categories' numbers
}

uint32_t active_categories(const tx_dm_ctx* ctx) {
  uint32_t n = 0;
  for (uint16_t c : ctx->active_ac) n += c != 0;
  return n;
}

uint32_t pdev_slot(const wal_pdev* pdev) {
  A_ASSERT(pdev);
  return pdev->pdev_id < TX_DM_MAX_PDEVS ? pdev->pdev_id : 0;
}

void set_vow_watch(tx_dm_ctx* ctx, const wal_pdev* pdev) {
  const int32_t v = (int32_t)ctx->total - kWatchVowBase - (int32_t)ctx->vow_descs[pdev_slot(pdev)] * ctx->vow_bins;
  tx_hcm_set_watch(ctx, TX_DM_WATCH_VOW, (uint16_t)(v > 0 ? v : 0));
}

void settle_timer_cb(cmnos_timer*, void* arg) {
  auto* ctx = static_cast<tx_dm_ctx*>(arg);
  if (ctx->state == TX_DM_STATE_SETTLING) ctx->state = TX_DM_STATE_ONE_AC;
}
}  // namespace

void tx_dm_init(wal_soc*, uint16_t total) {
  tx_dm_ctx* ctx = ctx_of();
  A_ASSERT(total >= TX_DM_MIN_TOTAL);
  ctx->total = total;
  const uint16_t share = (uint16_t)(total / TX_DM_SETS);
  tx_hcm_bin_alloc(ctx, total, total, TX_DM_KIND_STRUCT, 0, &ctx->root_bin);
  A_ASSERT(ctx->root_bin != 0);
  for (uint32_t s = 0; s < TX_DM_SETS; ++s) {
    tx_hcm_bin_alloc(ctx, share, share, TX_DM_KIND_STRUCT, ctx->root_bin, &ctx->vdev_bin[s]);
    A_ASSERT(ctx->vdev_bin[s] != 0);
  }
  tx_hcm_bin_alloc(ctx, TX_DM_RESERVE_DESCS, TX_DM_RESERVE_DESCS, TX_DM_KIND_STRUCT, ctx->root_bin, &ctx->reserve_bin);
  A_ASSERT(ctx->reserve_bin != 0);
  struct bin_spec {
    uint16_t thresh, limit;
  };
  const bin_spec spec[TX_DM_SET_BINS] = {
      {0, TX_DM_AC_LIMIT}, {0, TX_DM_AC_LIMIT}, {0, TX_DM_AC_LIMIT}, {0, TX_DM_AC_LIMIT},
      {TX_DM_HOST_FLOW_DESCS, TX_DM_HOST_FLOW_DESCS}, {share, share}, {TX_DM_GROUP_DESCS, TX_DM_GROUP_DESCS}};
  for (uint32_t s = 0; s < TX_DM_SETS; ++s)
    for (uint32_t k = 0; k < TX_DM_SET_BINS; ++k) {
      tx_hcm_bin_alloc(ctx, spec[k].thresh, spec[k].limit, k, ctx->vdev_bin[s], &ctx->sets[s][k]);
      A_ASSERT(ctx->sets[s][k] != 0);
    }
}

void tx_dm_tid_active(wal_pdev*, wal_peer_tid* tid) {
  tx_dm_ctx* ctx = ctx_of();
  A_ASSERT(tid && (tid->tx_flag_byte & WAL_TID_TX_DESC_IDLE));
  tid->tx_flag_byte = (uint8_t)(tid->tx_flag_byte & ~WAL_TID_TX_DESC_IDLE);
  const uint32_t ac = tid_ac(wal_peer_tid_num(tid));
  ++ctx->active_ac[ac];
  ++ctx->active_total;
  if (ac == TX_DM_KIND_VI) tx_hcm_set_watch(ctx, TX_DM_WATCH_VI, (uint16_t)(ctx->total - kWatchViActive));
  if (ctx->state != TX_DM_STATE_MANY_AC && active_categories(ctx) > 1) {
    if (ctx->state == TX_DM_STATE_SETTLING) cmnos_timer_disarm(&ctx->settle_timer);
    ctx->state = TX_DM_STATE_MANY_AC;
  }
}

void tx_dm_tid_deactive(wal_pdev*, wal_peer_tid* tid) {
  tx_dm_ctx* ctx = ctx_of();
  A_ASSERT(tid);
  const uint32_t num = wal_peer_tid_num(tid);
  if (num > WAL_TID_NON_QOS) return;
  A_ASSERT(!(tid->tx_flag_byte & WAL_TID_TX_DESC_IDLE));
  const uint32_t ac = tid_ac(num);
  A_ASSERT(ctx->active_ac[ac] != 0 && ctx->active_total != 0);
  --ctx->active_ac[ac];
  --ctx->active_total;
  tid->tx_flag_byte |= WAL_TID_TX_DESC_IDLE;
  if (ac == TX_DM_KIND_VI) tx_hcm_set_watch(ctx, TX_DM_WATCH_VI, (uint16_t)(ctx->total - kWatchViIdle));
  if (ctx->state == TX_DM_STATE_MANY_AC && active_categories(ctx) <= 1) {
    ctx->state = TX_DM_STATE_SETTLING;
    cmnos_timer_arm(&ctx->settle_timer, TX_DM_SETTLE_US, 0);
  }
}

void tx_dm_set_vow_desc_count(wal_pdev* pdev, uint16_t count) { ctx_of()->vow_descs[pdev_slot(pdev)] = count; }

uint8_t tx_dm_vow_bin_alloc(wal_pdev* pdev) {
  tx_dm_ctx* ctx = g_tx_dm_ctx;
  if (!ctx || !ctx->bins || ctx->root_bin == 0) return 0;
  const uint16_t count = ctx->vow_descs[pdev_slot(pdev)];
  if (count == 0 || ctx->vow_bins >= TX_DM_VOW_BINS_MAX) return 0;
  uint8_t bin = 0;
  tx_hcm_bin_alloc(ctx, count, count, TX_DM_KIND_VI, ctx->root_bin, &bin);
  if (bin == 0) return 0;
  ++ctx->vow_bins;
  set_vow_watch(ctx, pdev);
  return bin;
}

void tx_dm_vow_bin_dealloc(wal_pdev* pdev, uint8_t bin) {
  tx_dm_ctx* ctx = ctx_of();
  A_ASSERT(ctx->vow_bins != 0);
  tx_hcm_bin_free(ctx, bin);
  --ctx->vow_bins;
  set_vow_watch(ctx, pdev);
}

void tx_dm_assign_hcm_vdev_id(uint8_t vdev_id) {
  tx_dm_ctx* ctx = ctx_of();
  uint32_t free_slot = TX_DM_SETS;
  for (uint32_t s = 0; s < TX_DM_SETS; ++s) {
    if (ctx->vdev_slot[s] == vdev_id) {
      WLAN_MSG(MSG_LEGACY_MED, "tx_dm: vdev %u already owns bin set %u", vdev_id, s);
      return;
    }
    if (ctx->vdev_slot[s] == TX_DM_SLOT_FREE && free_slot == TX_DM_SETS) free_slot = s;
  }
  if (free_slot == TX_DM_SETS) {
    // Three vdevs already send: this one has no bin set, and the enqueue
    // discards its host frames until a set is given to it.
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_dm: no free bin set for vdev %u (%u in use)", vdev_id, ctx->slots_used);
    return;
  }
  ctx->vdev_slot[free_slot] = vdev_id;
  ++ctx->slots_used;
  ++ctx->slot_refs[free_slot];
}

void tx_dm_release_hcm_vdev_id(uint8_t vdev_id) {
  tx_dm_ctx* ctx = ctx_of();
  for (uint32_t s = 0; s < TX_DM_SETS; ++s) {
    if (ctx->vdev_slot[s] != vdev_id) continue;
    ctx->vdev_slot[s] = TX_DM_SLOT_FREE;
    A_ASSERT(ctx->slots_used != 0 && ctx->slot_refs[s] != 0);
    --ctx->slots_used;
    --ctx->slot_refs[s];
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "tx_dm: vdev %u owns no bin set", vdev_id);
}

uint32_t tx_dm_vdev_set(uint8_t vdev_id) {
  const tx_dm_ctx* ctx = ctx_of();
  for (uint32_t s = 0; s < TX_DM_SETS; ++s)
    if (ctx->vdev_slot[s] == vdev_id) return s;
  return TX_DM_SET_NONE;
}

void tx_dm_settle_timer_init(tx_dm_ctx* ctx) { cmnos_timer_setfn(&ctx->settle_timer, settle_timer_cb, ctx); }
