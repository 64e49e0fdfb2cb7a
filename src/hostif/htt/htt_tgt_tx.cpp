// HTT transmit input and completion.
//
// Each host transmit message (H2T type 1) becomes one call of the lower
// MAC's transmit ingress; a run of them is closed by one end-of-batch call.
// Every field the host sent is checked first: a message too short for its
// descriptor (or its extension), a frame length of 0, a packet type without
// a flag entry (3, 5 to 7), a vdev the lower MAC does not know, a trailer
// outside the buffer, an MSDU id beyond the tracking bitmap or still in
// flight: each is logged, counted and refused, and the id stays as it was.
// The lower MAC is handed the frame bytes that lie inside the message and
// their count, so nothing downstream reads past the message.
//
// Completions: the lower MAC asks for a completion buffer (a T2H block on
// endpoint 0 with room for the ids it may report, never more ids than a
// message holds: 255 by the header field, fewer with 12-byte records), fills
// in the ids and reports them; the message goes out as T2H type 7 or 13.
// The MSDU-id bitmap catches a lost or doubled completion.
#include <string.h>

#include "hostif/htt/htt_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"

CMNOS_ASSERT_FILE("htt_tgt_tx");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_TX_REFUSED = 642,        // the lower MAC refused a frame the checks let through
  LINE_DELIVER_NO_BUFFER = 823,  // no message buffer for the offload delivery
};

namespace {
constexpr uint32_t HTT_TX_TRACK_LIMIT = 3000;
constexpr uint32_t HTT_TX_TRACK_LIMIT_8K = 8192;
constexpr uint32_t HTT_TX_COMPL_IDS_OFF = HTT_T2H_RESERVE + HTT_TX_COMPL_HDR_BYTES;
constexpr uint32_t HTT_TX_REC_OUTSTANDING = 0x1;
constexpr wlan_field32 HTT_TX_REC_VDEV = {1, 6};

struct htt_tgt_tx_compl_rec {
  uint16_t batch_tx;
  uint16_t batch_compl;
  uint16_t flags;    // bit 0 outstanding, bits 1-6 vdev id
  uint16_t status;
};

struct htt_tgt_tx_ctxt {
  uint32_t max_ids;
  uint16_t bitmap_bytes;
  uint32_t* bitmap;          // one bit per MSDU id, set while outstanding
  htt_tgt_tx_compl_rec* recs;
  uint32_t rec_count;
  htt_tgt_tx_stats stats;
  uint32_t initialised;
};

// Kind of a completion -> T2H type and sub-kind.
constexpr uint8_t htt_tx_compl_type[WAL_TX_COMPL_KIND_MAX + 1] = {7, 7, 7, 13, 7};
constexpr uint8_t htt_tx_compl_subkind[WAL_TX_COMPL_KIND_MAX + 1] = {0, 1, 2, 6, 5};
// Packet type -> transmit flag bits 0-3 (0: no entry, refused).
constexpr uint8_t htt_tx_pkt_flag[8] = {1, 2, 4, 0, 8, 0, 0, 0};
}  // namespace

WLAN_BSS static htt_tgt_tx_ctxt htt_tx;
WLAN_DATA uint32_t htt_tx_max_ampdu = HTT_TX_MAX_AMPDU_DEFAULT;

const htt_tgt_tx_stats* htt_tgt_tx_get_stats(void) { return &htt_tx.stats; }

namespace {
uint32_t htt_tx_track_limit(const wal_soc_dp_state* dp) {
  return (dp->options & WAL_SOC_OPT_MSDU_IDS_8K) ? (uint32_t)HTT_TX_TRACK_LIMIT_8K : HTT_TX_TRACK_LIMIT;
}
uint32_t htt_tx_bitmap_bits(void) { return (uint32_t)htt_tx.bitmap_bytes * 8; }
bool htt_tx_bit(uint32_t id) { return (__atomic_load_n(&htt_tx.bitmap[id / 32], __ATOMIC_ACQUIRE) >> (id % 32)) & 1; }

// Reasons a transmit message is refused (logged with two values).
constexpr uint32_t HTT_TX_REFUSE_SHORT = 1;         // length, descriptor bytes needed
constexpr uint32_t HTT_TX_REFUSE_PKT_TYPE = 2;      // packet type without flag entry
constexpr uint32_t HTT_TX_REFUSE_VDEV = 3;          // vdev the lower MAC does not know
constexpr uint32_t HTT_TX_REFUSE_FRAME_LEN = 4;     // frame length 0
constexpr uint32_t HTT_TX_REFUSE_ID_RANGE = 5;      // MSDU id, bitmap bits
constexpr uint32_t HTT_TX_REFUSE_ID_REUSED = 6;     // MSDU id still in flight
constexpr uint32_t HTT_TX_REFUSE_TRAILER = 7;       // trailer offset, buffer bytes

void htt_tx_refuse(uint32_t why, uint32_t a, uint32_t b) {
  ++htt_tx.stats.refused;
  WLAN_MSG(MSG_LEGACY_ERROR, "HTT tx: message refused, reason %u (%u, %u)", why, a, b);
}

// The id limit of a completion message: 255 by the header field, and no more
// than the message holds with ids (and records).
uint32_t htt_tx_max_ids(bool records) {
  const uint32_t room = htt_tgt_hif_svc_max_payload() - HTT_TX_COMPL_HDR_BYTES - 2;  // room for one pad id
  const uint32_t per_id = 2 + (records ? HTT_TX_COMPL_REC_BYTES : 0);
  uint32_t m = room / per_id;
  if (m > htt_tx.max_ids) m = htt_tx.max_ids;
  return m;
}

bool htt_tx_records_on(uint32_t kind) {
  const wal_soc_tx_compl_records* r = wal_soc_dp()->compl_rec;
  return r && kind < WAL_SOC_TX_COMPL_KINDS && (r->mode == 2 || r->mode == 3) && r->pending[kind];
}
bool htt_tx_record_mode_any(void) {
  const wal_soc_tx_compl_records* r = wal_soc_dp()->compl_rec;
  return r && (r->mode == 2 || r->mode == 3);
}

void htt_tgt_tx_clear_tx_compl_debug_info(const uint16_t* ids, uint32_t n, uint32_t status) {
  const wal_soc_dp_state* dp = wal_soc_dp();
  const uint32_t limit = htt_tx_track_limit(dp);
  const uint16_t batch = (uint16_t)__atomic_load_n(&dp->tx_seq, __ATOMIC_RELAXED);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = ids[i];
    if (id >= limit) continue;  // never marked
    A_ASSERT(id < htt_tx_bitmap_bits());
    A_ASSERT(htt_tx_bit(id));  // a completion for an id that is not in flight
    __atomic_fetch_and(&htt_tx.bitmap[id / 32], ~(1u << (id % 32)), __ATOMIC_ACQ_REL);
    if (id < htt_tx.rec_count) {
      htt_tgt_tx_compl_rec& r = htt_tx.recs[id];
      r.batch_compl = batch;
      r.status = (uint16_t)status;
      r.flags = (uint16_t)(r.flags & ~HTT_TX_REC_OUTSTANDING);
    }
  }
}

// Fills the lower MAC's metadata record from the 32-byte extension.
void htt_tx_fill_ext(const uint8_t* m, wal_tx_metadata* ext) {
  const uint32_t mask = wlan_get_le32(m + HTT_TX_OFF_EXT_MASK);
  ext->presence = HTT_TX_META_PRESENT;
  uint32_t e0 = mask & HTT_TX_EXT_MASK_KEPT, e1 = 0;
  const uint8_t b25 = m[HTT_TX_OFF_EXT_B25], b26 = m[HTT_TX_OFF_EXT_B26], b27 = m[HTT_TX_OFF_EXT_B27];
  if (mask & HTT_TX_EXT_M_VAL12) e0 = HTT_TX_META_VAL12.put(e0, (uint32_t)b25 | (uint32_t)(b26 & 0xf) << 8);
  if (mask & HTT_TX_EXT_M_VAL4) e0 = HTT_TX_META_VAL4.put(e0, (uint32_t)(b26 >> 4));
  if (mask & HTT_TX_EXT_M_B27_0) e1 = HTT_TX_META_B27_0.put(e1, b27 & 1u);
  if (mask & HTT_TX_EXT_M_B27_1_4) e1 = HTT_TX_META_B27_1_4.put(e1, (uint32_t)(b27 >> 1) & 0xf);
  if (mask & HTT_TX_EXT_M_VAL6) e1 = HTT_TX_META_VAL6.put(e1, m[HTT_TX_OFF_EXT_B29] & 0x3fu);
  ext->ext0 = e0;
  ext->ext1 = e1;
}

// The end of a batch: one lower-MAC call with all-zero arguments.
void htt_tx_end_batch(void) {
  __atomic_fetch_add(&wal_soc_dp()->tx_seq, 1u, __ATOMIC_ACQ_REL);
  wal_tx_de_gen_advance();
  const int rc = zn_wal_tx_de_input(nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr);
  A_ASSERT(rc == 0);
}

// Lowers the in-flight count by n completed messages (the count must hold
// them); true when it reached 0 (a held host sync point is reached).
bool htt_tx_in_flight_sub(uint32_t n) {
  uint32_t in_flight = __atomic_load_n(&htt_tx.stats.in_flight, __ATOMIC_ACQUIRE);
  do {
    A_ASSERT(in_flight >= n);
  } while (!__atomic_compare_exchange_n(&htt_tx.stats.in_flight, &in_flight, in_flight - n, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE));
  return n && in_flight == n;
}
}  // namespace

// Checks and hands over one message. Every message handed to the lower MAC
// counts in flight, whichever path brought it (HTC or the IP accelerator):
// each completion lowers the count by the messages it reports. The SoC's
// data-path words are read once per message.
void htt_tgt_tx_input(uint8_t* m, uint32_t len, uint32_t offset) {
  if (!m) {
    htt_tx_end_batch();
    return;
  }
  const wal_soc_dp_state* const dp = wal_soc_dp();
  const uint32_t w0 = len >= 4 ? wlan_get_le32(m) : 0;
  const bool has_ext = HTT_TX_W0_EXT.get(w0);
  const uint32_t desc = has_ext ? HTT_TX_DESC_EXT_BYTES : HTT_TX_DESC_BYTES;
  if (len < desc) return htt_tx_refuse(HTT_TX_REFUSE_SHORT, len, desc);
  const uint32_t pkt = HTT_TX_W0_PKT_TYPE.get(w0);
  if (!htt_tx_pkt_flag[pkt]) return htt_tx_refuse(HTT_TX_REFUSE_PKT_TYPE, pkt, 0);
  const uint32_t vdev_id = HTT_TX_W0_VDEV.get(w0);
  wal_vdev* vdev = vdev_id < dp->vdev_table_size ? wal_soc_get_vdev_by_id(vdev_id) : nullptr;
  if (!vdev) return htt_tx_refuse(HTT_TX_REFUSE_VDEV, vdev_id, 0);
  const uint16_t frame_len = wlan_get_le16(m + HTT_TX_OFF_FRAME_LEN);
  if (frame_len == 0) return htt_tx_refuse(HTT_TX_REFUSE_FRAME_LEN, 0, 0);
  const uint16_t msdu_id = wlan_get_le16(m + HTT_TX_OFF_MSDU_ID);
  const bool tracked = msdu_id < htt_tx_track_limit(dp);
  if (tracked && msdu_id >= htt_tx_bitmap_bits()) return htt_tx_refuse(HTT_TX_REFUSE_ID_RANGE, msdu_id, htt_tx_bitmap_bits());
  if (tracked && htt_tx_bit(msdu_id)) return htt_tx_refuse(HTT_TX_REFUSE_ID_REUSED, msdu_id, 0);
  const uint8_t* trailer = nullptr;
  uint32_t trailer_bytes = 0;
  if (HTT_TX_W0_TRAILER.get(w0)) {
    // The trailer starts at the message's 4-byte aligned end and must have
    // at least one word inside the buffer's data.
    const uint32_t at = (len + 3u) & ~3u;
    const uint32_t buf = g_htt_tgt_ctxt && g_htt_tgt_ctxt->cur_buf_bytes ? g_htt_tgt_ctxt->cur_buf_bytes : len;
    if (at + 4 > buf) return htt_tx_refuse(HTT_TX_REFUSE_TRAILER, at, buf);
    trailer = m + at;
    trailer_bytes = buf - at;
  }
  const uint32_t start = offset + desc;
  const uint32_t present = len > start ? len - start : 0;

  const uint32_t tid_field = HTT_TX_W0_TID.get(w0);
  const bool tid_valid = tid_field <= HTT_TX_TID_MAX;
  uint32_t flags = HTT_TXF_PKT.make(htt_tx_pkt_flag[pkt]) | HTT_TXF_TID_VALID.make(tid_valid) |
                   HTT_TXF_VAL2.make(HTT_TX_W0_VAL2.get(w0)) | HTT_TXF_FLAG80.make(HTT_TX_W0_FLAG80.get(w0)) |
                   HTT_TXF_FLAG100.make(HTT_TX_W0_FLAG100.get(w0));

  ++htt_tx.stats.valid;
  if (tracked) {
    __atomic_fetch_or(&htt_tx.bitmap[msdu_id / 32], 1u << (msdu_id % 32), __ATOMIC_ACQ_REL);
    if (msdu_id < htt_tx.rec_count) {
      htt_tgt_tx_compl_rec& r = htt_tx.recs[msdu_id];
      r.batch_tx = (uint16_t)__atomic_load_n(&dp->tx_seq, __ATOMIC_RELAXED);
      r.flags = (uint16_t)(HTT_TX_REC_OUTSTANDING | HTT_TX_REC_VDEV.make(vdev_id));
    }
  }
  __atomic_fetch_add(&htt_tx.stats.in_flight, 1u, __ATOMIC_ACQ_REL);
  // The host's per-frame transmit parameters go to the lower MAC in its MSDU record.
  wal_tx_msdu_record rec = {};
  if (has_ext) {
    wal_tx_metadata ext;
    htt_tx_fill_ext(m, &ext);
    if (ext.presence & HTT_TX_META_PRESENT) rec.id_word = WAL_TX_ID_HOST_PARAMS;
    rec.host_param_valid = ext.ext0;
    rec.host_param_value = ext.ext1;
  }
  const int rc = zn_wal_tx_de_input(vdev, present ? m + start : nullptr, present, wlan_get_le32(m + HTT_TX_OFF_BUF_ADDR),
                                    wlan_get_le32(m + HTT_TX_OFF_WORD), frame_len, msdu_id, tid_valid ? tid_field : 0,
                                    flags, wlan_get_le16(m + HTT_TX_OFF_VALUE16), trailer, trailer_bytes, &rec);
  A_ASSERT_LINE(rc == 0, LINE_TX_REFUSED);
}

void htt_tgt_tx_input_htc_path(uint8_t* msg, uint32_t len) {
  A_ASSERT(htt_tx.initialised);
  htt_tgt_tx_input(msg, len, 0);
}

void htt_tgt_tx_offload_compl(uint32_t n) {
  if (htt_tx_in_flight_sub(n)) htt_tgt_hif_svc_tx_idle();
}

uint32_t htt_tgt_tx_compl_buf_req(wal_pdev*, uint16_t** out, uint32_t wanted) {
  const bool records = htt_tx_record_mode_any();
  uint32_t m = htt_tx_max_ids(records);
  if (wanted < m) m = wanted;
  if (m == 0) return 0;
  const uint32_t len = HTT_TX_COMPL_HDR_BYTES + 2 * m + ((m & 1) ? 2 : 0) + (records ? HTT_TX_COMPL_REC_BYTES * m : 0);
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + len, 0);
  if (!block) return 0;
  *out = (uint16_t*)(block + HTT_TX_COMPL_IDS_OFF);
  return m;
}

void htt_tgt_tx_compl_ind(wal_pdev*, uint16_t* ids, uint32_t n, uint32_t status, uint32_t kind) {
  __atomic_fetch_add(&wal_soc_dp()->tx_seq, 1u, __ATOMIC_ACQ_REL);
  const bool records = htt_tx_records_on(kind);
  htt_tgt_tx_clear_tx_compl_debug_info(ids, n, status);
  uint8_t* hdr = (uint8_t*)ids - HTT_TX_COMPL_HDR_BYTES;
  A_ASSERT(((uintptr_t)hdr & 3) == 0);
  const bool idle = htt_tx_in_flight_sub(n);
  A_ASSERT(kind <= WAL_TX_COMPL_KIND_MAX && n <= HTT_TX_COMPL_MAX_IDS && status <= HTT_TX_COMPL_STATUS_MAX);
  wlan_put_le32(hdr, HTT_TX_COMPL_TYPE.make(htt_tx_compl_type[kind]) | HTT_TX_COMPL_SUBKIND.make(htt_tx_compl_subkind[kind]) |
                         HTT_TX_COMPL_STATUS.make(status) | HTT_TX_COMPL_COUNT.make(n) |
                         HTT_TX_COMPL_RECORDS.make(records ? 1 : 0));
  uint32_t len = HTT_TX_COMPL_HDR_BYTES + 2 * n;
  if (n & 1) {
    wlan_put_le16(hdr + len, HTT_TX_COMPL_PAD_ID);
    len += 2;
  }
  if (records) {
    wal_soc_tx_compl_records* r = wal_soc_dp()->compl_rec;
    A_ASSERT(r->count[kind] == n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t pos = 3 * i + kind;
      A_ASSERT(pos < r->table_entries && r->table[pos]);
      memcpy(hdr + len, r->table[pos], HTT_TX_COMPL_REC_BYTES);
      if (r->release) r->release(r->table[pos]);
      r->table[pos] = nullptr;
      len += HTT_TX_COMPL_REC_BYTES;
    }
    r->count[kind] = 0;
    r->pending[kind] = 0;
  }
  uint8_t* block = hdr - HTT_T2H_RESERVE;
  htt_tgt_hif_svc_msg_realloc(block, HTT_T2H_RESERVE + len);
  htt_tgt_hif_svc_msg_to_host(block, hdr, len, 0);
  if (idle) htt_tgt_hif_svc_tx_idle();
}

// ---- flow pools -------------------------------------------------------------------

uint32_t htt_tgt_tx_flow_map_buf_req(wal_pdev*, uint8_t** out, uint32_t n) {
  if (n > 0xff) n = 0xff;
  const uint32_t len = HTT_T2H_RESERVE + 4 + HTT_FLOW_MAP_REC_BYTES * n;
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(len, 0);
  if (!block) return 0;
  memset(block + HTT_T2H_RESERVE, 0, len - HTT_T2H_RESERVE);
  *out = block + HTT_T2H_RESERVE + 4;
  return n;
}

void htt_tgt_tx_flow_map_ind(wal_pdev*, uint8_t* records, uint32_t n) {
  A_ASSERT(records && n <= 0xff);
  uint8_t* m = records - 4;
  wlan_put_le32(m, HTT_FLOW_MAP_TYPE.make(HTT_T2H_MSG_TYPE_FLOW_POOL_MAP) | HTT_FLOW_MAP_COUNT.make(n));
  uint8_t* block = m - HTT_T2H_RESERVE;
  htt_tgt_hif_svc_msg_realloc(block, HTT_T2H_RESERVE + 4 + HTT_FLOW_MAP_REC_BYTES * n);
  htt_tgt_hif_svc_msg_to_host(block, m, 4 + HTT_FLOW_MAP_REC_BYTES * n, 0);
}

uint32_t htt_tgt_tx_flow_unmap_buf_req(wal_pdev*, uint8_t** out, uint32_t n) {
  A_ASSERT(n == 1);
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + HTT_FLOW_UNMAP_MSG_BYTES, 0);
  if (!block) return 0;
  memset(block + HTT_T2H_RESERVE, 0, HTT_FLOW_UNMAP_MSG_BYTES);
  *out = block + HTT_T2H_RESERVE + 4;
  return 1;
}

void htt_tgt_tx_flow_unmap_ind(wal_pdev*, uint8_t* records, uint32_t n) {
  A_ASSERT(records && n == 1);
  uint8_t* m = records - 4;
  wlan_put_le32(m, HTT_FLOW_MAP_TYPE.make(HTT_T2H_MSG_TYPE_FLOW_POOL_UNMAP));
  htt_tgt_hif_svc_msg_to_host(m - HTT_T2H_RESERVE, m, HTT_FLOW_UNMAP_MSG_BYTES, 0);
}

// ---- transmitted frame back to the host ----------------------------------------------

void htt_tgt_tx_offload_deliver(const wal_tx_deliver_desc* d, const uint8_t* frame, uint32_t frame_len,
                                const uint8_t* st) {
  WLAN_MSG(MSG_LEGACY_LOW, "htt_tgt_tx_offload_deliver start\n");
  A_ASSERT(d && st && (frame || !frame_len) && HTT_TX_DELIVER_HDR_BYTES + frame_len <= htt_tgt_hif_svc_max_payload());
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + HTT_TX_DELIVER_HDR_BYTES + frame_len, 0);
  if (!block) cmnos_assert(cmnos_assert_file_, "htt_tgt_tx_offload_deliver", LINE_DELIVER_NO_BUFFER);
  uint8_t* m = htt_tgt_blk_msg(block);
  memset(m, 0, HTT_TX_DELIVER_HDR_BYTES);
  m[0] = HTT_T2H_MSG_TYPE_TX_OFFLOAD_DELIVER;
  const uint32_t rate = d->rate;
  const uint32_t w2 = ((rate >> 6) & 3u) | (rate & 0xfu) << 2 | (rate & 7u) << 6 | ((uint32_t)(d->value16 >> 1) & 0xffu) << 9 |
                      (d->f2[0] & 3u) << 17 | (d->f2[1] & 3u) << 19 | (d->f1[0] & 1u) << 21 | (d->f1[1] & 1u) << 22 |
                      (d->f1[2] & 1u) << 23 | (uint32_t)st[3] << 26;
  const uint32_t w4 = (st[0] & 0x1fu) | (uint32_t)st[1] << 5 | (d->word19 & 0x7ffffu) << 13;
  const uint32_t w5 = (st[0] & 7u) | (st[2] & 1u) << 3 | (frame_len & 0xffffu) << 4 | (d->value6 & 0x3fu) << 20;
  wlan_put_le32(m + 4, d->word1);
  wlan_put_le32(m + 8, w2);
  wlan_put_le32(m + 12, d->word3);
  wlan_put_le32(m + 16, w4);
  wlan_put_le32(m + 20, w5);
  if (frame_len) memcpy(m + HTT_TX_DELIVER_HDR_BYTES, frame, frame_len);
  htt_tgt_hif_svc_msg_to_host(block, m, HTT_TX_DELIVER_HDR_BYTES + frame_len, 0);
}

// ---- aggregation ---------------------------------------------------------------------------

void htt_tgt_tx_aggr_cfg(uint8_t* msg, uint32_t len) {
  if (len != HTT_AGGR_CFG_BYTES) {
    ++g_htt_tgt_ctxt->refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: aggregation message of %u bytes refused (%u expected)", len, HTT_AGGR_CFG_BYTES);
    return;
  }
  const uint32_t w = wlan_get_le32(msg);
  const uint32_t a = HTT_AGGR_AMPDU.get(w), b = HTT_AGGR_B.get(w);
  if (a == 1)
    htt_tx_max_ampdu = 1;
  else if (a > 1)
    htt_tx_max_ampdu = a < HTT_TX_MAX_AMPDU_DEFAULT ? a : HTT_TX_MAX_AMPDU_DEFAULT;
  if (b == 0) return;
  const uint32_t vdevs = wal_soc_dp()->vdev_table_size;
  for (uint32_t id = 0; id < vdevs; ++id)
    if (wal_vdev* v = wal_soc_get_vdev_by_id(id)) wal_vdev_set_ampdu_limits(v, (uint8_t)b);
}

// ---- set-up ---------------------------------------------------------------------------------

bool htt_tgt_tx_init(void) {
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_TX_COMPL_IND, htt_tgt_hif_svc_msg_free);
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_TX_OFFLOAD_DELIVER, htt_tgt_hif_svc_msg_free);
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_TX_FRM, htt_tgt_tx_input_htc_path);
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_TX_INSPECT_IND, htt_tgt_hif_svc_msg_free);
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_AGGR_CFG, htt_tgt_tx_aggr_cfg);
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_FLOW_POOL_MAP, htt_tgt_hif_svc_msg_free);
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_FLOW_POOL_UNMAP, htt_tgt_hif_svc_msg_free);
  const uint32_t max_ids = (g_htt_tgt_ctxt->max_msg_len - 28) / 2;
  htt_tx.max_ids = max_ids < HTT_TX_COMPL_MAX_IDS ? max_ids : HTT_TX_COMPL_MAX_IDS;
  htt_tx.stats.max_ids = htt_tx.max_ids;
  const uint32_t ids = (uint32_t)wal_get_mac_core_config_param(HTT_CFG_TX_MSDU_IDS, 0);
  htt_tx.rec_count = ids;
  // The records follow the host's MSDU-id count: an arena without room for
  // them refuses the configuration instead of asserting.
  const uint32_t words = ((ids + 7) / 8 + 3u) / 4u;
  htt_tx.recs = (htt_tgt_tx_compl_rec*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                           ids * sizeof(htt_tgt_tx_compl_rec) + 4);
  htt_tx.bitmap = htt_tx.recs ? (uint32_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                               words * 4 + 4)
                              : nullptr;
  if (!htt_tx.bitmap) {
    WLAN_MSG(MSG_LEGACY_ERROR, "HTT: no room for %u completion records", ids);
    htt_tx.recs = nullptr;
    htt_tx.rec_count = 0;
    return false;
  }
  memset(htt_tx.recs, 0, ids * sizeof(htt_tgt_tx_compl_rec));
  htt_tx.bitmap_bytes = (uint16_t)((ids + 7) / 8);
  memset(htt_tx.bitmap, 0, words * 4);
  for (uint32_t mac = 0; mac < wal_soc_get_pdev_count(); ++mac) {
    wal_pdev* p = wal_soc_get_pdev_handle(mac);
    tx_send_install_txcomp_buf_req(p, htt_tgt_tx_compl_buf_req, nullptr, nullptr);
    tx_send_install_txcomp_indicate(p, htt_tgt_tx_compl_ind, nullptr, 0, 1, 0);
    wal_tx_set_offload_deliver(p, htt_tgt_tx_offload_deliver);
    wal_tx_flow_ctrl_install_pool_map_buf_req(p, htt_tgt_tx_flow_map_buf_req);
    wal_tx_flow_ctrl_install_pool_map_ind(p, htt_tgt_tx_flow_map_ind);
    wal_tx_flow_ctrl_install_pool_unmap_buf_req(p, htt_tgt_tx_flow_unmap_buf_req);
    wal_tx_flow_ctrl_install_pool_unmap_ind(p, htt_tgt_tx_flow_unmap_ind);
  }
  htt_tx.initialised = 1;
  return true;
}

uint32_t htt_tx_pending_count(void) { return __atomic_load_n(&htt_tx.stats.in_flight, __ATOMIC_ACQUIRE); }
