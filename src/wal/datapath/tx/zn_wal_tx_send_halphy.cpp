// PHY-generated PPDUs: a frame the PHY layer asks for (a calibration's
// training frame, the DISA test frame) goes out as one PPDU on the pdev's
// PHY queue, built through the MAC layer's descriptor operations and posted
// with the same hardware-scheduler command as data PPDUs. Runs on the
// pdev's transmit thread; the PHY queue's completion finishes the request
// (tx_send_halphy_frame_done).
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "whal/whal_rate.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

WLAN_BSS tx_send_loopback_done_fn tx_send_loopback_done_hook;

namespace {
constexpr uint8_t kRateKind3 = 0xc4, kRateOther = 0xc5;
constexpr uint32_t kKindNoBw = 2, kKindMem = 3;
// Bandwidth of phy modes 6 to 15 for rate kinds 2 and 3.
constexpr uint8_t kModeBw[10] = {1, 1, 0, 1, 2, 0, 1, 0, 3, 3};
constexpr uint32_t kModeBwFirst = 6;
// Set-up values of the PPDU, as the MAC layer takes them, and the
// lifetime defaults.
constexpr uint32_t kSetupA = 1536, kSetupB = 256, kSetupC = 10, kSetupD = 556800;
constexpr uint32_t kLifetimeLimit = 0x3fff, kLifetimeUs = 50000;
constexpr uint32_t kWdogMinMs = 50, kWdogExtraMs = 800;
constexpr uint32_t kMpduInfoIdxShift = 16, kMpduInfoLast = 1u << 31, kMpduInfoLenMask = 0x3fff;
constexpr uint32_t kTlvMpduTag = 0x40;
constexpr uint32_t kRateWordChainMask = 0xf;

wal_txq* phy_queue(wal_tx_pdev* ctx) {
  for (wal_txq& q : ctx->hwq)
    if (q.cls == TX_TXQ_CLASS_PHY) return &q;
  return nullptr;
}
uint32_t bandwidth_of(const wal_pdev* pdev, uint32_t kind) {
  if (kind != kKindNoBw && kind != kKindMem) return 0;
  const uint32_t mode = pdev->cur_chan.phy_mode;
  return mode >= kModeBwFirst && mode < kModeBwFirst + sizeof kModeBw ? kModeBw[mode - kModeBwFirst] : 0;
}
// The rate series mode of the PPDU: its bandwidth entry for a kind-3 frame
// at bandwidth 1 or 2, else entry 0.
uint32_t series_mode(uint32_t kind, uint32_t bw) {
  if (kind == kKindMem && bw == 2) return 2;
  if (kind == kKindMem && bw == 1) return 1;
  return 0;
}
}  // namespace

uint32_t wal_tx_send_halphy_ppdu(wal_pdev* pdev, tx_send_halphy_ppdu_rec* rec, const wal_tx_halphy_ppdu_req* req) {
  static const char fn[] = "wal_tx_send_halphy_ppdu";
  wal_tx_pdev* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  if (!ctx || !rec || !req || !rec->rec_1024 || !rec->tmpl || !pdev->mac_ctx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_send_halphy_ppdu: no pdev, send record or request: refused");
    return WAL_TX_HALPHY_REFUSED;
  }
  // The request's fields come from the PHY layer's request: refused, not fatal.
  if (req->chain > WAL_TX_HALPHY_MAX_CHAIN || req->stream > WAL_TX_HALPHY_MAX_STREAM ||
      (req->own_frame && (req->own_len == 0 || req->own_len > kMpduInfoLenMask))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_send_halphy_ppdu: stream %u chain %u frame length %u: refused", req->stream,
             req->chain, req->own_len);
    return WAL_TX_HALPHY_REFUSED;
  }
  // The PHY queue, idle.
  wal_txq* q = phy_queue(ctx);
  if (!q || q->outstanding != 0) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  // Bandwidth and rate.
  const uint32_t kind = req->rate_kind;
  const uint32_t bw = bandwidth_of(pdev, kind);
  const uint8_t code = kind == kKindMem ? kRateKind3 : kRateOther;
  // The rate record: the entries up to the PPDU's bandwidth, on the
  // request's chain, with its stream field above the chain mask.
  const uint32_t chain_mask = 1u << req->chain;
  const uint8_t stream_byte = (uint8_t)(chain_mask + req->stream * 16u);
  whal_rate_series_rp rp{};
  for (uint32_t b = 0; b <= bw; ++b) {
    rp.rate_rix[0][b] = rt_get_rix_from_rate_code(&whal_rate_table, code, b);
    rp.rc_flags[0][b] = (uint16_t)(chain_mask & kRateWordChainMask);
  }
  rp.avail_mask[0] = (uint8_t)((2u << bw) - 1);
  rp.cmd_count[0] = 1;
  rp.dur_exp = -1;
  // The descriptor.
  auto* d = static_cast<whal_ppdu_desc*>(rec->rec_1024);
  whalResetPpduDesc(d, WHAL_PPDU_KIND_STD, 1);
  whalSetupPpduDesc(d, 0, 1, 1);
  // The MPDU-info entries.
  const uint32_t info = whal_ppdu_tlv_offset(d->kind, kTlvMpduTag) + 4;
  uint32_t n = 0, ppdu_len = 0;
  if (req->own_frame) {
    n = 1;
    ppdu_len = req->own_len;
    wlan_put_le32(d->tlv + info, (req->own_len & kMpduInfoLenMask) | (uint32_t)req->own_index << kMpduInfoIdxShift |
                                     kMpduInfoLast);
  } else {
    n = TX_SEND_HALPHY_DESCS;
    const uint32_t len = rec->desc[0] ? (rec->desc[0]->word[2] & TX_DESC_FRAME_LEN_MASK) >> TX_DESC_FRAME_LEN_SHIFT : 0;
    ppdu_len = len * n;
    for (uint32_t i = 0; i < n; ++i) {
      const wal_tx_desc* m = rec->desc[i];
      if (!m) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
      wlan_put_le32(d->tlv + info + 4 * i, (len & kMpduInfoLenMask) | (uint32_t)m->index << kMpduInfoIdxShift |
                                               (i + 1 == n ? kMpduInfoLast : 0u));
    }
  }
  // Lifetime and watchdog.
  const uint32_t wdog_ms = q->wdog_ms ? (q->wdog_ms > kWdogMinMs ? q->wdog_ms : kWdogMinMs) + kWdogExtraMs : 0;
  // User fields, set-up, hardware-scheduler section and rate series.
  whalSetPpduUserTlvFields(d, 0, 0, 0, nullptr, nullptr, 0);
  const uint32_t fl[3] = {0, 0, 0};
  whal_ppdu_setup_params sp{};
  whalFillPpduSetupTlv(pdev->mac_ctx->mac_id, d, fl, &sp);
  uint8_t* section = tx_send_ppdu_section(d);
  tx_send_ppdu_link_peer(d, section, rec->tmpl);
  const uint32_t rw[6] = {kSetupC, kSetupD, kLifetimeLimit, kLifetimeUs, chain_mask, stream_byte};
  whalUpdatePpduHwschedDesc(pdev->mac_ctx, d, rw, section, kSetupA, kSetupB, 0, 0, 0, 0, 0, 0, ppdu_len, q->hw_num);
  whal_rate_series_sp ssp{};
  whalSetupPdgRateSeries(pdev->mac_ctx, d, fl, 0, &rp, nullptr, &ssp, 0, 0, series_mode(kind, bw), rp.avail_mask[0]);
  ++q->outstanding;
  ++ctx->phy_ppdus;
  ++pdev->tx_ppdus;
  whalPpduAdjustMpduInfoArray(d, WHAL_PPDU_KIND_STD, 0, n);
  whalUpdatePpduHwschedSuExt(pdev->mac_ctx, d, WHAL_PPDU_KIND_STD, q->hw_num);
  whal_hwsch_post_cmd(ctx->mac, q->hw_num, d);
  q->last_post_time = whal_wmac_get_cur_time64(ctx->mac, WHAL_WMAC_SEL_GLOBAL);
  if (wdog_ms) {
    cmnos_timer_disarm(&q->wdog_timer);
    cmnos_timer_arm(&q->wdog_timer, (uint64_t)wdog_ms * 1000u, 0);
  }
  whal_hwsch_trig_cmd_ring(ctx->mac, q->hw_num);
  return WAL_TX_HALPHY_POSTED;
}

void tx_send_halphy_ppdu_done(wal_pdev* pdev, uint32_t ok) {
  if (tx_send_loopback_done_hook && tx_send_loopback_done_hook(pdev, ok ? 0 : -1)) return;
  tx_send_halphy_frame_done(pdev, ok ? 0u : 1u);
}

void tx_send_halphy_abort_dropped(wal_pdev* pdev) {
  wal_tx_pdev* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  wal_txq* q = ctx ? phy_queue(ctx) : nullptr;
  if (!q) return;
  const bool counted = q->outstanding > 0;
  const bool released = __atomic_load_n(&ctx->phy_wait_released, __ATOMIC_ACQUIRE) != 0;
  if (!counted && !released) return;
  // The abort dropped the PHY queue's command: no status will come for it.
  // A requester still waiting is released with the frame failed; one the
  // watchdog released already only has its mark cleared (and its vote
  // returned), so the next request finds the queue idle.
  WLAN_MSG(MSG_LEGACY_HIGH, "tx_send_halphy_abort_dropped: pdev %u PHY PPDU dropped (outstanding %d, released %u)",
           pdev->pdev_id, q->outstanding, released ? 1u : 0u);
  q->outstanding = 0;
  if (q->wdog_ms) cmnos_timer_disarm(&q->wdog_timer);
  tx_send_halphy_ppdu_done(pdev, 0);
}
