// Pdev statistics collectors and diagnostic records (see wal_pdev_stats.h).
//
// A collector zero-fills the caller's record, then sums the counters of the
// pdev it was given, or of every pdev of the SoC when given none, and
// returns the record's size; a buffer smaller than the record is left
// alone and 0 returned. Records (u32 words, little-endian as the host reads
// them):
//   tx  52: eight sums of the pdev transmit counters, SoC receive-reorder
//           counters 1 to 4, then counter 5
//   ac 212: per-AC transmit sums of counters 1, 2, 3, 6, 7, 8 and receive
//           sums of 1 to 4 over the vdevs, then 43 pdev counters
//   b  244: 61 words of pdev block B
//   c  212: 52 words of pdev block C, then the sum of the vdevs' counter
//   d  172: sums over the vdevs of their first table (20 words) and of 23
//           words of their second
//   e  100: pdev block E
//   f  288: the 282 bytes of pdev block F, two zero bytes, the sum of the
//           vdevs' values
//   g   20: five pdev counters
//
// The receive-ring snapshot and the IP-header packet read hardware and a
// frame of the data path; the IP header comes from the host or the air,
// so its length is checked before a byte of it is read.
#include "wal/core/obj/wal_pdev_stats.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wal/core/wal_pdev_stats.h"

CMNOS_ASSERT_FILE("wal_pdev_stats");

WLAN_BSS wal_pdev_bin_block g_wal_pdev_bin_counters;

namespace {

constexpr uint32_t AC_REPORTED = 43, B_REPORTED = 61, C_REPORTED = 52, D2_REPORTED = 23, F_VDEV_OFFSET = 284;
constexpr uint32_t REORDER_KIND = 1, STATUS_OK = 0, STATUS_BAD_ARG = 3, HIST_NONE = 255;
constexpr uint32_t RX_RINGS = 3;
constexpr uint32_t SNAP_FILTER_WORDS = WHAL_RX_SNAPSHOT_WORDS;   // F0 to F18
constexpr uint32_t SNAP_DMA_WORDS = 18;                          // D0 to D17
constexpr uint32_t SNAP_MIB_WORDS = WHAL_MIB_SNAPSHOT_WORDS;     // M0 to M6

static_assert(WAL_PDEV_STATS_TX_BYTES == 4 * (WAL_PDEV_STATS_TX_SUMS + 5), "tx: eight sums and five SoC values");
static_assert(WAL_PDEV_STATS_AC_BYTES == 4 * (6 + 4 + AC_REPORTED), "ac: ten sums and the pdev counters");
static_assert(WAL_PDEV_STATS_B_BYTES == 4 * B_REPORTED && WAL_PDEV_STATS_C_BYTES == 4 * (C_REPORTED + 1),
              "b and c");
static_assert(WAL_PDEV_STATS_D_BYTES == 4 * (WAL_VDEV_STATS_D1_WORDS + D2_REPORTED), "d");
static_assert(WAL_PDEV_STATS_E_BYTES == 4 * WAL_PDEV_STATS_E_WORDS && WAL_PDEV_STATS_G_BYTES == 4 * WAL_PDEV_STATS_G_WORDS,
              "e and g");
static_assert(F_VDEV_OFFSET >= WAL_PDEV_STATS_F_BLOCK_BYTES && F_VDEV_OFFSET + 4 == WAL_PDEV_STATS_F_BYTES, "f");

// The pdevs a collector or reset covers: the one given, or all of the SoC.
template <typename Fn>
void each_pdev(wal_pdev* pdev, Fn fn) {
  if (pdev) {
    fn(pdev);
    return;
  }
  if (!g_wal_soc) return;
  for (uint32_t m = 0; m < g_wal_soc->num_macs && m < WAL_SOC_MAX_PDEVS; ++m)
    if (g_wal_soc->pdev[m]) fn(g_wal_soc->pdev[m]);
}
template <typename Fn>
void each_vdev(wal_pdev* pdev, Fn fn) {
  each_pdev(pdev, [&](wal_pdev* p) {
    for (wal_vdev* v = p->vdev_head; v; v = v->next_on_pdev) fn(v);
  });
}

// The common head of every collector: 0 when the buffer is too small.
bool start(void* buf, uint32_t size, uint32_t* out_flag, uint32_t record) {
  if (out_flag) *out_flag = 0;
  if (!buf || size < record) return false;
  memset(buf, 0, record);
  return true;
}
void put(void* buf, uint32_t word, uint32_t v) { memcpy(static_cast<uint8_t*>(buf) + 4 * word, &v, 4); }
void add(void* buf, uint32_t word, uint32_t v) {
  uint32_t cur;
  memcpy(&cur, static_cast<uint8_t*>(buf) + 4 * word, 4);
  put(buf, word, cur + v);
}
void add_words(void* buf, uint32_t first, const uint32_t* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) add(buf, first + i, src[i]);
}

}  // namespace

// ---- collectors ------------------------------------------------------------------------------

uint32_t wal_pdev_stats_collect_tx(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_TX_BYTES)) return 0;
  each_pdev(pdev, [&](wal_pdev* p) { add_words(buf, 0, p->stats.tx, WAL_PDEV_STATS_TX_SUMS); });
  for (uint32_t i = 1; i <= WAL_SOC_RX_REORDER_RESET; ++i)
    put(buf, WAL_PDEV_STATS_TX_SUMS + i - 1, wal_soc_rx_reorder_stats(g_wal_soc, i, REORDER_KIND));
  return WAL_PDEV_STATS_TX_BYTES;
}

uint32_t wal_pdev_stats_collect_ac(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_AC_BYTES)) return 0;
  static constexpr uint32_t kTx[] = {1, 2, 3, 6, 7, 8};
  static constexpr uint32_t kRx[] = {1, 2, 3, 4};
  each_pdev(pdev, [&](wal_pdev* p) {
    uint32_t w = 0;
    for (uint32_t idx : kTx) add(buf, w++, wal_vdev_per_ac_stats_sum(p, idx, 0));
    for (uint32_t idx : kRx) add(buf, w++, wal_vdev_per_ac_stats_sum(p, idx, 1));
    add_words(buf, w, p->stats.ac, AC_REPORTED);
  });
  return WAL_PDEV_STATS_AC_BYTES;
}

uint32_t wal_pdev_stats_collect_b(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_B_BYTES)) return 0;
  each_pdev(pdev, [&](wal_pdev* p) { add_words(buf, 0, p->stats.b, B_REPORTED); });
  return WAL_PDEV_STATS_B_BYTES;
}

uint32_t wal_pdev_stats_collect_c(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_C_BYTES)) return 0;
  each_pdev(pdev, [&](wal_pdev* p) { add_words(buf, 0, p->stats.c, C_REPORTED); });
  each_vdev(pdev, [&](wal_vdev* v) { add(buf, C_REPORTED, v->stats.c); });
  return WAL_PDEV_STATS_C_BYTES;
}

uint32_t wal_pdev_stats_collect_d(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_D_BYTES)) return 0;
  each_vdev(pdev, [&](wal_vdev* v) {
    add_words(buf, 0, v->stats.d1, WAL_VDEV_STATS_D1_WORDS);
    add_words(buf, WAL_VDEV_STATS_D1_WORDS, v->stats.d2, D2_REPORTED);
  });
  return WAL_PDEV_STATS_D_BYTES;
}

uint32_t wal_pdev_stats_collect_e(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_E_BYTES)) return 0;
  each_pdev(pdev, [&](wal_pdev* p) { add_words(buf, 0, p->stats.e, WAL_PDEV_STATS_E_WORDS); });
  return WAL_PDEV_STATS_E_BYTES;
}

// Block F is bytes: summed byte by byte, each sum kept in its byte.
uint32_t wal_pdev_stats_collect_f(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_F_BYTES)) return 0;
  uint8_t* out = static_cast<uint8_t*>(buf);
  each_pdev(pdev, [&](wal_pdev* p) {
    for (uint32_t i = 0; i < WAL_PDEV_STATS_F_BLOCK_BYTES; ++i) out[i] = (uint8_t)(out[i] + p->stats.f[i]);
  });
  each_vdev(pdev, [&](wal_vdev* v) { add(buf, F_VDEV_OFFSET / 4, v->stats.f); });
  return WAL_PDEV_STATS_F_BYTES;
}

uint32_t wal_pdev_stats_collect_g(wal_pdev* pdev, void* buf, uint32_t size, uint32_t* out_flag) {
  if (!start(buf, size, out_flag, WAL_PDEV_STATS_G_BYTES)) return 0;
  each_pdev(pdev, [&](wal_pdev* p) { add_words(buf, 0, p->stats.g, WAL_PDEV_STATS_G_WORDS); });
  return WAL_PDEV_STATS_G_BYTES;
}

uint32_t wal_pdev_stats_zero_buffer(wal_pdev*, void* buf, uint32_t size, uint32_t* out_flag) {
  if (out_flag) *out_flag = 0;
  if (!buf) return 0;
  if (size < WAL_PDEV_STATS_ZERO_BYTES) {
    if (size >= 4) put(buf, 0, 1);
    return 0;
  }
  memset(buf, 0, WAL_PDEV_STATS_ZERO_BYTES);
  return WAL_PDEV_STATS_ZERO_BYTES;
}

uint32_t wal_pdev_stats_collect_none(wal_pdev*, void*, uint32_t, uint32_t*) { return 0; }

// ---- resets ----------------------------------------------------------------------------------

uint32_t wal_pdev_stats_reset_tx(wal_pdev* pdev) {
  each_pdev(pdev, [](wal_pdev* p) { memset(p->stats.tx, 0, sizeof p->stats.tx); });
  if (g_wal_soc) memset(g_wal_soc->rx_reorder_stats, 0, WAL_SOC_RX_REORDER_RESET * sizeof(uint32_t));
  return 0;
}
uint32_t wal_pdev_stats_reset_ac(wal_pdev* pdev) {
  each_vdev(pdev, [](wal_vdev* v) {
    memset(v->tx_ac_stats, 0, sizeof v->tx_ac_stats);
    memset(v->rx_ac_stats, 0, sizeof v->rx_ac_stats);
  });
  each_pdev(pdev, [](wal_pdev* p) { memset(p->stats.ac, 0, sizeof p->stats.ac); });
  return 0;
}
uint32_t wal_pdev_stats_reset_b(wal_pdev* pdev) {
  each_pdev(pdev, [](wal_pdev* p) { memset(p->stats.b, 0, sizeof p->stats.b); });
  return 0;
}
uint32_t wal_pdev_stats_reset_c(wal_pdev* pdev) {
  each_vdev(pdev, [](wal_vdev* v) { v->stats.c = 0; });
  each_pdev(pdev, [](wal_pdev* p) { memset(p->stats.c, 0, sizeof p->stats.c); });
  return 0;
}
uint32_t wal_pdev_stats_reset_d(wal_pdev* pdev) {
  each_vdev(pdev, [](wal_vdev* v) {
    memset(v->stats.d1, 0, sizeof v->stats.d1);
    memset(v->stats.d2, 0, sizeof v->stats.d2);
  });
  return 0;
}
uint32_t wal_pdev_stats_reset_e(wal_pdev* pdev) {
  each_pdev(pdev, [](wal_pdev* p) { memset(p->stats.e, 0, sizeof p->stats.e); });
  each_vdev(pdev, [](wal_vdev* v) { memset(v->stats.e, 0, sizeof v->stats.e); });
  return 0;
}
uint32_t wal_pdev_stats_reset_f(wal_pdev* pdev) {
  each_pdev(pdev, [](wal_pdev* p) { memset(p->stats.f, 0, sizeof p->stats.f); });
  return 0;
}
uint32_t wal_pdev_stats_reset_g(wal_pdev* pdev) {
  each_pdev(pdev, [](wal_pdev* p) { memset(p->stats.g, 0, sizeof p->stats.g); });
  return 0;
}

uint32_t wal_soc_rx_reorder_stats(const wal_soc* soc, uint32_t index, uint32_t kind) {
  if (kind == REORDER_KIND) {
    A_ASSERT(index >= 1 && index <= WAL_SOC_RX_REORDER_STATS);
    return soc ? soc->rx_reorder_stats[index - 1] : 0;
  }
  A_ASSERT(index >= 1 && index <= WAL_SOC_RX_REMOTE_RING_STATS);
  return soc ? soc->rx_remote_ring_stats[index - 1] : 0;
}

// ---- bin counters ----------------------------------------------------------------------------

uint32_t wal_pdev_stats_copy_bin_counters(const wal_pdev_bin_block* bins, uint32_t* out, uint32_t size,
                                          uint32_t first_bin) {
  if (!bins || !out) return 0;
  uint32_t written = 0, number = 0;
  for (uint32_t m = 0; m < WAL_PDEV_BIN_MACS; ++m)
    for (uint32_t s = 0; s < WAL_PDEV_BIN_SETS; ++s)
      for (uint32_t b = 0; b < WAL_PDEV_BINS; ++b, ++number) {
        if (number < first_bin) continue;
        if (size - written <= 3) return written;
        out[written / 4] = (uint32_t)(bins->bin[m][s][b] >> WAL_PDEV_BIN_SHIFT);
        written += 4;
      }
  return written;
}

// ---- receive-ring snapshot -------------------------------------------------------------------

namespace {
// The selector of each reason: reasons 1 and 2 select 0; the others take a
// constant mask and count its halvings while above 3, plus one.
constexpr uint32_t kReasonMask[WAL_RX_SNAPSHOT_REASONS] = {0x40, 1, 1, 2, 2, 0x80};
uint32_t selector_of(uint32_t reason) {
  if (reason == 1 || reason == 2) return 0;
  uint32_t mask = kReasonMask[reason], n = 1;
  for (; mask > 3; mask >>= 1) ++n;
  return n;
}
enum seg : uint8_t { SEG_R = 1, SEG_A = 2, SEG_B = 4, SEG_C = 8, SEG_D = 16 };
enum snap : uint8_t { SNAP_MIB_FILTER = 1, SNAP_DMA = 2 };
struct selector_row {
  uint8_t snaps;
  uint8_t segs;
};
constexpr selector_row kSelector[8] = {
    {0, SEG_R | SEG_A | SEG_B | SEG_C | SEG_D},
    {0, SEG_R},
    {SNAP_MIB_FILTER, SEG_A},
    {SNAP_DMA, SEG_B},
    {SNAP_DMA, SEG_D},
    {0, SEG_R | SEG_A},
    {SNAP_DMA, SEG_B | SEG_C | SEG_D},
    {SNAP_MIB_FILTER, SEG_C},
};
}  // namespace

void wal_pdev_rx_ring_snapshot(wal_pdev* pdev, uint32_t reason) {
  if (!pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_rx_ring_snapshot: no pdev (reason %u)", reason);
    return;
  }
  if (reason >= WAL_RX_SNAPSHOT_REASONS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_rx_ring_snapshot: reason %u has no selector, ignored", reason);
    return;
  }
  whal_mac_ctx* mac = pdev->mac_ctx;
  const uint32_t sel = selector_of(reason);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_rx_ring_snapshot: mac %u selector %u reason %u", mac->mac_id, sel, reason);
  const selector_row& row = kSelector[sel];
  uint32_t f[SNAP_FILTER_WORDS] = {}, d[SNAP_DMA_WORDS] = {}, m[SNAP_MIB_WORDS] = {};
  if (row.snaps & SNAP_MIB_FILTER) {
    whalSnapshotMibRegs(mac->mac_regs, m);
    whalSnapshotRxFilterRegs(mac, f);
  }
  if (row.snaps & SNAP_DMA) whalSnapshotRxDmaRegs(mac->mac_regs, d);
  uint32_t rec[WAL_RX_SNAPSHOT_MAX_WORDS];
  uint32_t n = 0;
  auto put_words = [&](const uint32_t* src, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) rec[n++] = src[first + i];
  };
  if (row.segs & SEG_R)
    for (uint32_t ring = 0; ring < RX_RINGS; ++ring) {
      rec[n++] = whalGetRxRingFwIndx(mac, ring);
      rec[n++] = whalGetRxRingHwIndx(mac, ring);
      rec[n++] = whalGetRxRingFetchIndx(mac, ring);
    }
  if (row.segs & SEG_A) {
    put_words(f, 0, 14);
    put_words(m, 0, 3);
    put_words(f, 14, 4);
  }
  if (row.segs & SEG_B) {
    put_words(d, 0, 8);
    put_words(d, 16, 2);
  }
  if (row.segs & SEG_C) {
    put_words(m, 3, 4);
    put_words(f, 18, 1);
  }
  if (row.segs & SEG_D) put_words(d, 8, 8);
  rec[n++] = 1u << reason;
  if (wal_soc_pkt_info_is_enabled(WAL_PKT_INFO_TYPE_CHAN))
    wal_soc_pkt_info_record_copy(WAL_PKT_INFO_REC_PDEV, rec, 4 * n, 0, WAL_RX_SNAPSHOT_TAG_BASE + sel, mac->mac_id);
}

// ---- IP header diag packet -------------------------------------------------------------------

namespace {
uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
void le16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
}  // namespace

uint32_t wal_pkt_ip_hdr_diag_log(const uint8_t* hdr, uint32_t len, uint16_t ethertype, uint32_t mac_id,
                                 uint32_t freq_mhz) {
  const uint32_t need = ethertype == WAL_ETHERTYPE_IPV4 ? (uint32_t)WAL_IPV4_HDR_BYTES
                        : ethertype == WAL_ETHERTYPE_IPV6 ? (uint32_t)WAL_IPV6_HDR_BYTES
                                                          : 0u;
  if (need && (!hdr || len < need)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pkt_ip_hdr_diag_log: ethertype 0x%x with %u header bytes (%u needed), dropped",
             ethertype, hdr ? len : 0, need);
    return STATUS_BAD_ARG;
  }
  uint8_t pkt[WAL_PKT_IP_HDR_DIAG_BYTES] = {};
  uint8_t* p = pkt + WAL_PKT_IP_HDR_DIAG_HDR;
  p[0] = 1;
  if (ethertype == WAL_ETHERTYPE_IPV6) {
    p[1] = hdr[0] >> 4;
    p[2] = (uint8_t)((hdr[0] & 0xf) << 4 | hdr[1] >> 4);
    const uint32_t flow = (uint32_t)(hdr[1] & 0xf) << 16 | (uint32_t)hdr[2] << 8 | hdr[3];
    memcpy(p + 3, &flow, 4);
    le16(p + 7, be16(hdr + 4));
    p[9] = hdr[6];
    p[10] = hdr[7];
    memcpy(p + 11, hdr + 8, 16);
    memcpy(p + 27, hdr + 24, 16);
  } else if (ethertype == WAL_ETHERTYPE_IPV4) {
    p[1] = hdr[0] >> 4;
    p[2] = hdr[0] & 0xf;
    p[3] = hdr[1];
    le16(p + 4, be16(hdr + 2));
    le16(p + 6, be16(hdr + 4));
    le16(p + 8, be16(hdr + 6));
    p[10] = hdr[8];
    p[11] = hdr[9];
    le16(p + 12, be16(hdr + 10));
    memcpy(p + 14, hdr + 12, 4);
    memcpy(p + 18, hdr + 16, 4);
  }
  if (need) {
    p[43] = (uint8_t)wlan_freq_to_chan(freq_mhz);
    p[44] = (uint8_t)mac_id;
  }
  wdiag_log(WAL_PKT_IP_HDR_DIAG_LOG, sizeof pkt, pkt);
  return STATUS_OK;
}

// ---- history rings ---------------------------------------------------------------------------

namespace {
void ring_init(wal_soc_buf_hdr& h, uint32_t stride) {
  h = {cmnos_allocram_base(CMNOS_ARENA_GENERAL, WAL_HISTORY_RECORDS * stride), 0, WAL_HISTORY_RECORDS};
  if (h.buf) memset(h.buf, 0, WAL_HISTORY_RECORDS * stride);
}
void ring_put(wal_soc_buf_hdr& h, const void* rec, uint32_t stride) {
  if (!h.buf || !h.capacity) return;
  memcpy(static_cast<uint8_t*>(h.buf) + (uint32_t)h.next * stride, rec, stride);
  h.next = (uint16_t)((h.next + 1u) % h.capacity);
}
}  // namespace

void wal_staid_history_init(wal_soc* soc) { ring_init(soc->staid_history, sizeof(wal_staid_history_rec)); }
void wal_tsf_history_init(wal_soc* soc) { ring_init(soc->tsf_history, sizeof(wal_tsf_history_rec)); }

void wal_staid_history_record(wal_soc* soc, const wal_pdev* p, const wal_vdev* v, uint32_t op) {
  if (!soc || !p) return;
  wal_staid_history_rec r{};
  r.trace_seq = __atomic_load_n(&g_wal_event_trace_seq, __ATOMIC_RELAXED);
  r.op = op;
  r.vdev_type = v ? (uint8_t)v->type : (uint8_t)HIST_NONE;
  r.vdev_slot = v && p->pdev_id < WAL_SOC_MAX_PDEVS ? v->staid_slot[p->pdev_id] : (uint8_t)HIST_NONE;
  r.pdev = p;
  r.vdev = v;
  r.pdev_id = (uint8_t)p->pdev_id;
  r.vdev_id = v ? (uint8_t)v->vdev_id : (uint8_t)HIST_NONE;
  r.caller[0] = (uintptr_t)__builtin_return_address(0);
  if (v) {
    r.vdev_val[0] = v->spoof_state;
    r.vdev_val[1] = (uint16_t)v->aid;
  }
  memcpy(r.pdev_bytes, p->conc.staid_owner, sizeof r.pdev_bytes);
  ring_put(soc->staid_history, &r, sizeof r);
}

void wal_tsf_history_record(wal_soc* soc, const wal_pdev* p, const wal_vdev* v, uint32_t arg) {
  if (!soc || !p) return;
  wal_tsf_history_rec r{};
  r.trace_seq = __atomic_load_n(&g_wal_event_trace_seq, __ATOMIC_RELAXED);
  r.op = arg & 0xff;
  r.vdev_type = v ? (uint8_t)v->type : (uint8_t)HIST_NONE;
  r.pdev_val = (uint16_t)p->active_vdev_count;
  r.vdev_flags = v ? v->flags : 0;
  r.arg_hi = arg >> 8;
  r.pdev = p;
  r.vdev = v;
  r.pdev_id = (uint8_t)p->pdev_id;
  r.vdev_id = v ? (uint8_t)v->vdev_id : (uint8_t)HIST_NONE;
  r.caller[0] = (uintptr_t)__builtin_return_address(0);
  if (v) {
    r.vdev_val[0] = (uint16_t)v->tsf_id;
    r.vdev_val[1] = (uint16_t)v->hw_slot;
  }
  for (uint32_t i = 0; i < WAL_TSF_SLOTS; ++i) r.word[0] |= (uint32_t)p->conc.tsf_slot_owner[i] << (8 * i);
  for (uint32_t i = 0; i < WAL_BSS_SLOTS; ++i) r.word[1] |= (uint32_t)p->conc.bss_slot_owner[i] << (8 * i);
  ring_put(soc->tsf_history, &r, sizeof r);
}
