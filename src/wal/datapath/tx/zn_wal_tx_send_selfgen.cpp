// Self-generated PPDUs: the control frames a transmit sequence sends on its
// own (VHT NDP announcement, the sounding NDP, beamforming report poll,
// block-ack request, CTS), built in the frame buffer of the hardware
// queue's self-generated slot and posted through the same hardware-scheduler
// command as data PPDUs. Runs on the pdev's transmit thread.
#include <string.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/plat_mem_region.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_main.h"
#include "whal/whal_rate.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send_selfgen");

namespace {
constexpr uint8_t kFcNdpa = 0x54, kFcBrPoll = 0x44, kFcBar = 0x84, kFcCts = 0xc4;
constexpr uint32_t kLenNdpaBase = 17, kLenNdpaPerSta = 2, kLenNdp = 240, kLenBrPoll = 17, kLenBar = 20, kLenCts = 10;
constexpr uint8_t kRateNdp = 0xc0;
constexpr uint8_t kRateCtrlDefault = 0x03;     // the vdev's self-generated control rate: OFDM 6 Mb/s
constexpr uint8_t kRateNdpaDefault = 0x03;     // the vdev's NDP-announcement rate
constexpr uint16_t kBarCtrl = 0x0004;
constexpr uint32_t kBarTidShift = 12, kSscShift = 4;
constexpr uint8_t kBrpRetxAll = 0xff;
constexpr uint32_t kAidBits = 0x7ff, kAidShift = 7;
constexpr uint32_t kTriesBar = 4, kTriesOther = 1;
constexpr uint32_t kMpduInfoIdxShift = 16, kMpduInfoLast = 1u << 31, kMpduInfoLenMask = 0x3fff;
constexpr uint32_t kTlvMpduTag = 0x40;
constexpr uint32_t kSubSounding = 1u << 0;
constexpr uint32_t kWdogBaseMs = 400;
constexpr uint32_t kBwShift = 5, kBwMask = 3u << 5;
constexpr uint32_t kRateWordChainMask = 0xf;
constexpr uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint32_t kKeyAddrRa = WAL_KEY_ADDR_SLOT1;  // the peer's address in its key record

void fail(const char* fn, uint32_t line) { cmnos_assert(cmnos_assert_file_, fn, line); }
#define CHECK(cond, fn)                                   \
  do {                                                    \
    if (__builtin_expect(!(cond), 0)) fail(fn, __LINE__); \
  } while (0)

void put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void header(uint8_t* f, uint8_t fc) {
  f[0] = fc;
  f[1] = 0;
  put16(f + 2, 0);
}
// The users of a command's user mask (bits 4-7), first one first.
uint32_t first_user(uint32_t mask) { return mask ? (uint32_t)__builtin_ctz(mask) : 0; }
uint32_t users_in(uint32_t mask) { return (uint32_t)__builtin_popcount(mask); }
}  // namespace

void tx_selfgen_set_ta(const tx_send_seq* seq, uint8_t* ta) {
  const wal_peer_tid* t = seq->user[0].tid;
  const wal_vdev* v = t && t->peer ? t->peer->vdev : nullptr;
  if (v)
    memcpy(ta, v->mac_addr, 6);
  else
    memset(ta, 0, 6);
}

uint32_t tx_selfgen_bar(const tx_send_seq* seq, uint32_t user_mask, uint8_t* f) {
  static const char fn[] = "tx_selfgen_bar";
  CHECK(users_in(user_mask) <= 1, fn);
  const uint32_t u = first_user(user_mask);
  CHECK(u < TX_SEQ_USERS, fn);
  const wal_peer_tid* t = seq->user[u].tid;
  CHECK(t && t->peer, fn);
  header(f, kFcBar);
  memcpy(f + 4, t->peer->mac_addr, 6);
  tx_selfgen_set_ta(seq, f + 10);
  put16(f + 16, (uint16_t)(kBarCtrl | wal_peer_tid_num(t) << kBarTidShift));
  put16(f + 18, (uint16_t)(t->win_start << kSscShift));
  return kLenBar;
}

uint32_t tx_selfgen_brp(const tx_send_seq* seq, uint32_t user_mask, uint8_t* f) {
  static const char fn[] = "tx_selfgen_brp";
  const uint32_t u = first_user(user_mask);
  CHECK(u < TX_SEQ_USERS, fn);
  const wal_peer_tid* t = seq->user[u].tid;
  CHECK(t && t->peer, fn);
  header(f, kFcBrPoll);
  memcpy(f + 4, t->peer->mac_addr, 6);
  tx_selfgen_set_ta(seq, f + 10);
  f[10] |= 1;
  f[16] = kBrpRetxAll;
  return kLenBrPoll;
}

uint32_t tx_send_selfgen_construct_pkt(const tx_send_seq* seq, uint32_t kind, uint32_t user_mask, uint8_t* f) {
  static const char fn[] = "tx_send_selfgen_construct_pkt";
  switch (kind) {
    case TX_SEQ_CMD_NDPA: {
      const uint32_t n = users_in(user_mask);
      header(f, kFcNdpa);
      const wal_peer_tid* t = seq->user[first_user(user_mask) < TX_SEQ_USERS ? first_user(user_mask) : 0].tid;
      CHECK(t && t->peer, fn);
      memcpy(f + 4, n > 1 ? kBroadcast : t->peer->mac_addr, 6);
      tx_selfgen_set_ta(seq, f + 10);
      if (n > 1) f[10] |= 1;
      f[16] = (uint8_t)(seq->token * 4u);
      uint32_t len = kLenNdpaBase;
      for (uint32_t u = 0; u < TX_SEQ_USERS; ++u) {
        if (!(user_mask & (1u << u))) continue;
        const wal_peer* p = seq->user[u].tid ? seq->user[u].tid->peer : nullptr;
        const uint16_t aid = seq->vdev_type0 == 1 && p ? (uint16_t)((p->assoc_word >> kAidShift) & kAidBits) : 0;
        put16(f + len, aid);
        len += kLenNdpaPerSta;
      }
      return len;
    }
    case TX_SEQ_CMD_NDP:
      return kLenNdp;
    case TX_SEQ_CMD_BRPOLL:
      return tx_selfgen_brp(seq, user_mask, f);
    case TX_SEQ_CMD_BAR:
      return tx_selfgen_bar(seq, user_mask, f);
    case TX_SEQ_CMD_CTS:
    case TX_SEQ_CMD_DATA_CTS: {
      // The receiver is the address held by the user entry's key record; a
      // user without one is addressed by its peer's own address.
      header(f, kFcCts);
      const tx_send_seq_user& su = seq->user[0];
      const wal_sw_peer_key* key = su.key;
      if (key)
        memcpy(f + 4, reinterpret_cast<const uint8_t*>(key->hw) + kKeyAddrRa, 6);
      else if (su.tid && su.tid->peer)
        memcpy(f + 4, su.tid->peer->mac_addr, 6);
      else
        fail(fn, __LINE__);
      return kLenCts;
    }
    default:
      fail(fn, __LINE__);
      return 0;
  }
}

uint32_t wal_rc_selfgen_rate_query(wal_pdev* pdev, const tx_send_sub_seq* sub, uint32_t kind, tx_send_rate_rec* r) {
  static const char fn[] = "wal_rc_selfgen_rate_query";
  CHECK(kind <= TX_SEQ_CMD_DATA_CTS && kind != TX_SEQ_CMD_CFEND, fn);
  const uint8_t code = kind == TX_SEQ_CMD_NDPA ? kRateNdpaDefault : kind == TX_SEQ_CMD_NDP ? kRateNdp : kRateCtrlDefault;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(pdev->mac_ctx ? pdev->mac_ctx->mac_id : 0, &tx, &rx);
  CHECK(tx != 0, fn);
  memset(r, 0, sizeof *r);
  const uint32_t bw_mask = sub && sub->rate[0].bw_mask[0] ? sub->rate[0].bw_mask[0] : 1u;
  r->bw_mask[0] = (uint8_t)bw_mask;
  const uint32_t mode = sub ? sub->mode : 0;
  for (uint32_t b = 0; b < TX_RATE_BWS; ++b) {
    if (!(bw_mask & (1u << b))) continue;
    r->max_bw[0] = (uint8_t)b;
    r->rate_rix[0][b] = rt_get_rix_from_rate_code(&whal_rate_table, code, b);
    r->chain_mask[0][b] = (uint8_t)(tx & kRateWordChainMask);
    r->tries[0][b] = (uint8_t)(kind == TX_SEQ_CMD_BAR ? kTriesBar : kTriesOther);
    uint16_t w = (uint16_t)(tx & kRateWordChainMask);
    if ((kind == TX_SEQ_CMD_CTS || kind == TX_SEQ_CMD_DATA_CTS) && b > 0 && (mode == b || mode == 4))
      w = (uint16_t)((w & ~kBwMask) | (b << kBwShift));
    r->rate_word[0][b] = w;
  }
  r->n_series = 1;
  r->series_idx = 0;
  return code;
}

// The frame descriptor of the queue's self-generated slot for this post.
wal_tx_desc* tx_send_selfgen_get_msdu(wal_txq* q, uint32_t slot) {
  static const char fn[] = "tx_send_selfgen_get_msdu";
  CHECK(q && q->selfgen && slot < q->selfgen->count && slot < TX_SEND_SELFGEN_DESCS, fn);
  const uint16_t id = q->selfgen->desc_id[slot];
  CHECK(id != 0, fn);
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  CHECK(pool, fn);
  return wal_tx_desc_at(pool, id);
}

uint32_t tx_send_post_selfgen_ppdu(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq, tx_sched_cmd* cmd,
                                   uint32_t sub_idx) {
  static const char fn[] = "tx_send_post_selfgen_ppdu";
  CHECK(pdev && q && seq && sub_idx < 2, fn);
  (void)cmd;
  wal_tx_pdev* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  CHECK(ctx, fn);
  tx_send_sub_seq* sub = &seq->sub[sub_idx];
  const tx_seq_cmd c = seq->cmds[seq->next_cmd < TX_SEQ_CMDS ? seq->next_cmd : 0];
  const uint32_t kind = tx_seq_cmd_type(c);
  uint32_t user_mask = (c & TX_SEQ_CMD_USERS_MASK) >> TX_SEQ_CMD_USERS_SHIFT;
  if (!user_mask) user_mask = 1;
  // The self-generated frame's rate.
  tx_send_rate_rec rate;
  wal_rc_selfgen_rate_query(pdev, sub, kind, &rate);
  // Take a single-user PPDU record.
  wal_tx_ppdu* p = tx_send_ppdu_get(seq, TX_PPDU_LIST_SU);
  CHECK(p, fn);
  p->sub_idx = (uint8_t)sub_idx;
  // The slot's frame buffer.
  const uint32_t slot = seq->cmds_posted % TX_SEND_SELFGEN_DESCS;
  wal_tx_desc* m = tx_send_selfgen_get_msdu(q, slot);
  const uint64_t pa = m->word[0] | (uint64_t)(m->word[1] & TX_DESC_ADDR_HI_BITS) << 32;
  const uintptr_t va = convert_phys_to_virt(pa);
  CHECK(va != PLAT_MEM_REGION_NO_VIRT && va != 0, fn);
  auto* frame = reinterpret_cast<uint8_t*>(va);
  const uint32_t len = tx_send_selfgen_construct_pkt(seq, kind, user_mask, frame);
  m->word[2] = (len << TX_DESC_FRAME_LEN_SHIFT) & TX_DESC_FRAME_LEN_MASK;
  m->word[11] = (m->word[11] & ~WAL_TX_DESC_W11_MPDU_LEN_MASK) | (len << WAL_TX_DESC_W11_MPDU_LEN_SHIFT & WAL_TX_DESC_W11_MPDU_LEN_MASK);
  wal_tx_msdu_bank_write(ctx->desc_pool, m);
  cmnos_cache_clean(va, len);
  // The descriptor.
  whal_ppdu_desc* d = p->desc;
  whalResetPpduDesc(d, WHAL_PPDU_KIND_STD, 1);
  whalSetupPpduDesc(d, 0, 1, 1);
  whalSetPpduUserTlvFields(d, 0, 0, 0, nullptr, nullptr, 0);
  // A block-ack request is marked: its completion settles what the TID owed.
  p->user[0].ctrl = TX_PPDU_CTRL_SELFGEN | (kind == TX_SEQ_CMD_BAR ? (uint32_t)TX_PPDU_CTRL_BAR : 0u);
  p->user[0].mpdus = 1;
  p->user_mask = 1;
  p->wdog_ms = q->wdog_ms ? kWdogBaseMs + q->wdog_ms : 0;
  const uint32_t fl[3] = {0, 0, 0};
  whal_ppdu_setup_params sp{};
  whalFillPpduSetupTlv(pdev->mac_ctx ? pdev->mac_ctx->mac_id : 0, d, fl, &sp);
  const wal_peer_tid* t = seq->user[first_user(user_mask) < TX_SEQ_USERS ? first_user(user_mask) : 0].tid;
  wal_peer* peer = t ? t->peer : nullptr;
  uint8_t* entry = peer && peer->key ? reinterpret_cast<uint8_t*>(peer->key->hw) : nullptr;
  CHECK(entry, fn);
  const uint32_t rw[6] = {7, 0, 0, 0, rate.rate_word[0][0], 0};
  uint8_t* section = tx_send_ppdu_section(d);
  tx_send_ppdu_link_peer(d, section, entry);
  whalUpdatePpduHwschedDesc(pdev->mac_ctx, d, rw, section, 0, 0, 0, 0, 0, 0, 0, 0,
                            wal_peer_tid_num(t) | (uint32_t)(peer->peer_id & 0x7f) << 7, q->hw_num);
  whal_rate_series_rp rp{};
  for (uint32_t b = 0; b < TX_RATE_BWS; ++b) {
    rp.rc_flags[0][b] = rate.rate_word[0][b];
    rp.rate_rix[0][b] = rate.rate_rix[0][b];
  }
  rp.avail_mask[0] = rate.bw_mask[0];
  rp.cmd_count[0] = rate.tries[0][0];
  rp.dur_exp = -1;
  if (kind != TX_SEQ_CMD_NDP) {
    whal_rate_series_sp ssp{};
    whalSetupPdgRateSeries(pdev->mac_ctx, d, fl, 0, &rp, nullptr, &ssp, 0, 0, 5, rate.bw_mask[0]);
  }
  wlan_put_le32(d->tlv + whal_ppdu_tlv_offset(d->kind, kTlvMpduTag) + 4,
                (len & kMpduInfoLenMask) | (uint32_t)m->index << kMpduInfoIdxShift | kMpduInfoLast);
  whalPpduAdjustMpduInfoArray(d, WHAL_PPDU_KIND_STD, 0, 1);
  whalUpdatePpduHwschedSuExt(pdev->mac_ctx, d, WHAL_PPDU_KIND_STD, q->hw_num);
  // Queue the PPDU at the end of the sequence's posted list.
  p->next = nullptr;
  wal_tx_ppdu** at = &seq->posted_head;
  while (*at) at = &(*at)->next;
  *at = p;
  tx_send_queue_to_hw(pdev, ctx, q, p, nullptr, (sub->flags & kSubSounding) ? 0 : 1);
  return 0;
}

// ---- helpers of the self-generated path for coexistence and the quiet offload ----------------
namespace {
constexpr uint32_t kAltUnset = 255;
constexpr uint32_t kPowerGroupFirst = 0, kPowerGroupLast = 10;
constexpr uint16_t kTidWordCoex = 1u << 10;  // the TID word's coexistence mark
}  // namespace

void tx_send_set_alt_params(wal_pdev* pdev, uint8_t a, uint8_t b) {
  if (!pdev) fail("tx_send_set_alt_params", __LINE__);
  if (a >= kAltUnset || b >= kAltUnset || !pdev->mac_ctx) return;
  // The chain choice of the two legacy preamble classes; the power table is
  // programmed again with it.
  whal_tx_state* ts = whal_tx_state_of(pdev->mac_ctx);
  ts->tpc_chain_cfg[0] = a;
  ts->tpc_chain_cfg[1] = b;
  whalSetTxPowerTable(pdev->mac_ctx, ts->tpc_chain_cfg, kPowerGroupFirst, kPowerGroupLast, 1);
}

void wal_pdev_set_quiet_mode(wal_pdev* pdev, uint32_t value) {
  if (!pdev) return;
  pdev->quiet_value = value;
  if (pdev->mac_ctx) whalSetQuietMode(pdev->mac_ctx->mac_id, pdev->mac_ctx->mac_regs, value);
}

void wal_vdev_set_quiet_mode(wal_vdev* vdev, uint32_t on) {
  if (vdev) wal_pdev_set_quiet_mode(vdev->pdev, on ? 1 : 0);
}

wal_peer_tid* wal_tid_sync_coex_mark(wal_peer* peer, uint32_t tid) {
  wal_peer_tid* t = peer ? wal_peer_get_tid_ctxt(peer, tid) : nullptr;
  if (!t) return nullptr;
  cmnos_rmutex_lock(&t->lock);
  if (wal_peer_tid_word(t) & kTidWordCoex)
    t->sched_flags |= TX_SEND_TID_F_PDEV_MARK;
  else
    t->sched_flags &= ~TX_SEND_TID_F_PDEV_MARK;
  cmnos_rmutex_unlock(&t->lock);
  return t;
}

wal_peer_tid* wal_tid_clear_coex_mark(wal_peer* peer, uint32_t tid) {
  wal_peer_tid* t = peer ? wal_peer_get_tid_ctxt(peer, tid) : nullptr;
  if (!t) return nullptr;
  wal_peer_tid_word_update(t, kTidWordCoex, 0);
  cmnos_rmutex_lock(&t->lock);
  t->sched_flags &= ~TX_SEND_TID_F_PDEV_MARK;
  cmnos_rmutex_unlock(&t->lock);
  return t;
}
