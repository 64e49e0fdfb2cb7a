// HTT statistics request and upload.
//
// The host asks for data-path statistics with an H2T statistics request
// (type 3); the answer is one or more T2H statistics messages (type 9), one
// section per requested type, produced by the lower MAC's producers. What
// does not fit one message follows in the next, started when HTC has sent
// the previous one. One upload runs at a time: a request while an upload is
// under way only replaces the stored cookie, mask and reset value, which the
// running upload serves from its next message on.
#include <string.h>

#include "hostif/htt/htt_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("htt_tgt_stats");

namespace {
constexpr uint32_t HTT_STATS_SECTION_HDR = 4;
constexpr uint32_t HTT_STATS_OVERHEAD = 20;       // the 12-byte message header and 8 bytes of margin
constexpr uint32_t HTT_STATS_MIN_SLACK = 39;
constexpr uint32_t HTT_STATS_HALF_FROM = 511;
constexpr uint32_t HTT_STATS_SMALL_BACKOFF = 256;
constexpr uint32_t LINE_SECTION_TOO_LONG = 330;   // a section writer that wrote past the room it was given
struct htt_stats_state {
  uint32_t mask;                 // types still to be served
  uint32_t reset;
  uint32_t cookie_lo;
  uint32_t cookie_hi;
  uint32_t busy;                 // a message of the upload is under way
  const htt_tgt_stats_ops* ops;
  cmnos_rmutex_t lock;
  uint32_t lock_made;
};
}  // namespace

WLAN_BSS static htt_stats_state htt_stats;

void htt_tgt_stats_register(const htt_tgt_stats_ops* ops) { htt_stats.ops = ops; }

namespace {
void htt_stats_lock(void) {
  if (!htt_stats.lock_made) {
    cmnos_rmutex_init(&htt_stats.lock);
    htt_stats.lock_made = 1;
  }
  cmnos_rmutex_lock(&htt_stats.lock);
}
void htt_stats_unlock(void) { cmnos_rmutex_unlock(&htt_stats.lock); }

// One message of the upload; false when none was sent (the upload ends).
bool htt_stats_send_one(void) {
  const uint32_t mask = htt_stats.mask;
  WLAN_MSG(MSG_LEGACY_LOW, "HTT stats: upload mask 0x%x reset %u", mask, htt_stats.reset);
  const int32_t f = htt_tgt_hif_svc_max_buf_sz() - (int32_t)HTT_T2H_RESERVE;
  const int32_t limit = (int32_t)htt_tgt_hif_svc_max_payload();
  int32_t s = f > (int32_t)HTT_STATS_HALF_FROM ? f / 2 : f - (int32_t)HTT_STATS_SMALL_BACKOFF;
  if (s > limit) s = limit;
  int32_t n = 0;
  // The smallest size to compare the room with starts at the whole block
  // (its reserve included) less 39: above any room for data, so when no
  // requested type can fit, a type that does not fit is dropped instead of
  // waiting for a later message that would never have more room.
  int32_t min_size = (int32_t)HTT_T2H_RESERVE + s - (int32_t)HTT_STATS_MIN_SLACK;
  for (uint32_t t = 0; t < HTT_STATS_TYPES; ++t) {
    if (!(mask & (1u << t))) continue;
    ++n;
    const int32_t m = htt_stats.ops ? (int32_t)htt_stats.ops->producers[t].max_size : 0;
    if (m && m < min_size) min_size = m;
  }
  int32_t room = s - (int32_t)HTT_STATS_OVERHEAD - 4 * n;
  if (room < 0) {
    htt_stats.mask = 0;
    return false;
  }
  const uint32_t miss = room < min_size ? HTT_STATS_STATUS_ERROR : HTT_STATS_STATUS_PARTIAL;
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + (uint32_t)s, 0);
  if (!block) {
    htt_stats.mask = 0;
    return false;
  }
  uint8_t* m = htt_tgt_blk_msg(block);
  m[0] = HTT_T2H_MSG_TYPE_STATS_CONF;
  m[1] = m[2] = m[3] = 0;
  wlan_put_le32(m + 4, htt_stats.cookie_lo);
  wlan_put_le32(m + 8, htt_stats.cookie_hi);
  uint32_t used = HTT_STATS_CONF_HDR_BYTES;
  uint32_t left = mask;
  for (uint32_t t = 0; t < HTT_STATS_TYPES; ++t) {
    if (!(mask & (1u << t))) continue;
    uint8_t* sec = m + used;
    used += HTT_STATS_SECTION_HDR;
    const htt_tgt_stats_producer* p = htt_stats.ops ? &htt_stats.ops->producers[t] : nullptr;
    uint32_t status, len = 0;
    if (p && p->fn && room < (int32_t)p->max_size) {
      status = miss;
      if (miss == HTT_STATS_STATUS_ERROR) left &= ~(1u << t);
    } else if (!p || !p->fn) {
      status = HTT_STATS_STATUS_INVALID;
      left &= ~(1u << t);
    } else {
      uint32_t more = 0;
      len = p->fn(p->arg, m + used, (uint32_t)room, &more);
      A_ASSERT_LINE(len <= 0xffff && len <= (uint32_t)room, LINE_SECTION_TOO_LONG);
      if (len == 0) {
        status = HTT_STATS_STATUS_ERROR;
        left &= ~(1u << t);
      } else {
        const uint32_t padded = (len + 3u) & ~3u;
        memset(m + used + len, 0, padded - len);
        used += padded;
        room -= (int32_t)padded;
        status = more ? HTT_STATS_STATUS_PARTIAL : HTT_STATS_STATUS_COMPLETE;
        if (!more) left &= ~(1u << t);
      }
    }
    wlan_put_le32(sec, HTT_STATS_SEC_TYPE.make(t) | HTT_STATS_SEC_STATUS.make(status) | HTT_STATS_SEC_LEN.make(len));
  }
  htt_tgt_hif_svc_msg_realloc(block, HTT_T2H_RESERVE + used);
  htt_stats.mask = left;
  htt_stats.busy = 1;
  htt_tgt_hif_svc_msg_to_host(block, m, used, 0);
  return true;
}
}  // namespace

void htt_tgt_stats_reset(uint32_t type) {
  WLAN_MSG(MSG_LEGACY_HIGH, "HTT stats: reset of type %u", type);
  htt_stats.reset = type;
  if (type >= 1 && type <= HTT_STATS_TYPES && htt_stats.ops && htt_stats.ops->reset[type - 1])
    htt_stats.ops->reset[type - 1]();
  htt_stats.reset = 0;
}

void htt_tgt_stats_upload(uint32_t mask, uint32_t reset) {
  htt_stats_lock();
  htt_stats.reset = reset;
  if (mask == 0) {
    htt_tgt_stats_reset(reset);
    htt_stats_unlock();
    return;
  }
  htt_stats.mask = mask & ((1u << HTT_STATS_TYPES) - 1);
  if (!htt_stats.busy && htt_stats.mask) htt_stats_send_one();
  htt_stats_unlock();
}

void htt_tgt_stats_upload_continue(uint8_t* block) {
  htt_tgt_hif_svc_msg_free(block);
  htt_stats_lock();
  htt_stats.busy = 0;
  if (htt_stats.mask) htt_stats_send_one();
  htt_stats_unlock();
}

void htt_tgt_stats_get(uint8_t* msg, uint32_t len) {
  if (len != HTT_STATS_REQ_BYTES) {
    ++g_htt_tgt_ctxt->refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: statistics request of %u bytes refused (%u expected)", len, HTT_STATS_REQ_BYTES);
    return;
  }
  const uint32_t w0 = wlan_get_le32(msg), w1 = wlan_get_le32(msg + 4), w2 = wlan_get_le32(msg + 8);
  if (HTT_STATS_REQ_CFG_TOP.get(w2) != HTT_STATS_CFG_ACCEPT) return;
  htt_stats_lock();
  htt_stats.cookie_lo = wlan_get_le32(msg + 12);
  htt_stats.cookie_hi = wlan_get_le32(msg + 16);
  htt_tgt_stats_upload(HTT_STATS_REQ_MASK.get(w0), HTT_STATS_REQ_RESET.get(w1));
  htt_stats_unlock();
}

void htt_tgt_stats_init(void) {
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_STATS_REQ, htt_tgt_stats_get);
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_STATS_CONF, htt_tgt_stats_upload_continue);
}
