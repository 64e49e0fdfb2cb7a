// Congestion control of the host transmit flows: the descriptor-manager
// context and the charge that tells a vdev to pause its host flow. A host
// flow whose host-flow bin fills up to 150 descriptors gets the vdev event
// 0x4000000 with kind 1 (pause) once per crossing; the completion path
// sends the resume (kind 2) when the bin drains to 50.
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

CMNOS_ASSERT_FILE("tx_cong_ctrl");

WLAN_BSS tx_dm_ctx* g_tx_dm_ctx;

void tx_cong_ctrl_attach(wal_soc*) {
  auto* ctx = static_cast<tx_dm_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(tx_dm_ctx)));
  A_ASSERT(ctx);
  memset(ctx, 0, sizeof *ctx);
  tx_hcm_init(ctx);
  memset(ctx->vdev_slot, TX_DM_SLOT_FREE, sizeof ctx->vdev_slot);
  ctx->state = TX_DM_STATE_ONE_AC;
  tx_dm_settle_timer_init(ctx);
  g_tx_dm_ctx = ctx;
}

uint32_t tx_cong_ctrl_bin_exhausted(tx_dm_ctx* ctx, uint8_t bin, uint32_t flags, uint32_t set) {
  A_ASSERT(ctx && ctx->bins && bin != 0 && bin < TX_HCM_BINS);
  const tx_hcm_bin* b = &ctx->bins[bin];
  const uint16_t before = b->used;
  const uint32_t charged = tx_hcm_charge_desc(ctx, bin, flags, set);
  if (set < TX_DM_SETS && bin == ctx->sets[set][TX_DM_KIND_HOST_FLOW] && b->owner && before < TX_DM_FLOW_PAUSE_AT &&
      b->used == TX_DM_FLOW_PAUSE_AT) {
    wal_pdev_event ev{};
    ev.type = WAL_VDEV_EVT_TX_FLOW;
    const uint8_t kind = TX_DM_FLOW_EVT_PAUSE;
    memcpy(&ev.data[TX_DM_FLOW_EVT_KIND_WORD], &kind, sizeof kind);
    zn_wal_vdev_deliver_event(b->owner, &ev, WAL_VDEV_EVT_TX_FLOW);
  }
  return charged;
}

uint32_t tx_cong_ctrl_discard_desc(tx_dm_ctx* ctx, wal_tx_desc* desc) {
  A_ASSERT(ctx && desc && ctx->reserve_bin != 0);
  desc->word[3] = (desc->word[3] & ~WAL_TX_DESC_W3_BIN_MASK) | (ctx->reserve_bin & WAL_TX_DESC_W3_BIN_MASK);
  const uint32_t charged = tx_cong_ctrl_bin_exhausted(ctx, ctx->reserve_bin, TX_HCM_CHARGE_NO_CHECK, TX_DM_SET_NONE);
  if (!charged) cmnos_assert(cmnos_assert_file_, "tx_cong_ctrl_discard_desc", __LINE__);
  return charged;
}
