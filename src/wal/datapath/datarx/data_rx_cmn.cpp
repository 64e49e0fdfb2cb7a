// Data receive set-up: the data-receive block and its callbacks to the host
// side, the MPDU handler (or the pass-through one when the host reorders),
// the peer flush, the refill source and the pdev events of every pdev; the
// receive counters and their statistics record; the 802.11 header lengths.
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"

CMNOS_ASSERT_FILE("data_rx_cmn");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_PDEV_EVENTS = 1559,      // a pdev refused the data-receive event handler
  LINE_FRAG_CB_NO_BLOCK = 20,   // a callback registered before the data-receive block exists
  LINE_EVENT_CB_NO_BLOCK = 32,
  LINE_REMOTE_CB_NO_BLOCK = 50,
  LINE_DELIVER_CB_NO_BLOCK = 333,
  LINE_PPDU_CB_NO_BLOCK = 348,
};

namespace {
constexpr uint32_t PEER_POOL_FLAGS = 257;
constexpr uint32_t WORK_AREA_BYTES = 228;
constexpr uint32_t STATS_WORDS = DATA_RX_STATS_BYTES / 4;
constexpr uint32_t HDR_PAD_FLAG = 1u << 19;
constexpr uint8_t FC0_TYPE_SHIFT = 2, FC0_TYPE_MASK = 3, FC0_SUBTYPE_SHIFT = 4;
constexpr uint8_t FC_TYPE_RESERVED = 3;
constexpr uint8_t FC1_TO_DS = 1u << 0, FC1_FROM_DS = 1u << 1;
constexpr uint32_t ADDR4_BYTES = 6;

// Header lengths by (type << 4) | subtype: management 24; control 16 except
// subtypes 12 (CTS) and 13 (ACK), 10; data 24, QoS data (subtypes 8-15) 26.
constexpr uint8_t kHdrLen[48] = {
    24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 10, 10, 16, 16,
    24, 24, 24, 24, 24, 24, 24, 24, 26, 26, 26, 26, 26, 26, 26, 26,
};
}  // namespace

WLAN_BSS data_rx_block* g_data_rx_blk;
WLAN_BSS static uint8_t* data_rx_work_area;

uint32_t data_rx_ac_word(const wal_vdev* vdev, uint32_t ac, uint32_t word) {
  if (!vdev || ac >= DATA_RX_ACS || word >= DATA_RX_AC_WORDS) return 0;
  return vdev->data_rx_ac[ac][word];
}

void data_rx_soc_count(uint32_t which) {
  if (g_wal_soc && which < sizeof g_wal_soc->rx_reorder_stats / sizeof g_wal_soc->rx_reorder_stats[0])
    ++g_wal_soc->rx_reorder_stats[which];
}

void data_rx_module_init(void) {
  A_ASSERT(g_wal_soc);
  if (g_data_rx_blk) return;
  g_data_rx_blk = static_cast<data_rx_block*>(A_ALLOCRAM(sizeof(data_rx_block)));
  A_ASSERT(g_data_rx_blk);
  memset(g_data_rx_blk, 0, sizeof *g_data_rx_blk);
  g_wal_soc->data_rx = g_data_rx_blk;
  data_rx_work_area = static_cast<uint8_t*>(A_ALLOCRAM(WORK_AREA_BYTES));
  A_ASSERT(data_rx_work_area);
  const uint32_t peers = g_wal_soc->cfg.max_peers ? g_wal_soc->cfg.max_peers : 1;
  g_data_rx_blk->peer_pool = pool_init_proxy_base(sizeof(data_rx_peer), peers, PEER_POOL_FLAGS);
  A_ASSERT(g_data_rx_blk->peer_pool);
  data_rx_reorder_init(g_data_rx_blk);
  // The receive offload's way back into data receive.
  static constexpr rx_offload_datarx_ops kOffloadOps = {data_rx_register_offload_remote_cb,
                                                         data_rx_offload_deliver_msdu};
  rx_offload_register_datarx_ops(&kOffloadOps);
  wal_rx_set_mpdu_handler(wal_rx_remote_ring_mode > 0 ? data_rx_passthrough : data_rx_mpdu_handler, g_data_rx_blk);
  wal_rx_set_peer_flush_handler(data_rx_peer_flush, g_data_rx_blk);
  // The pdev events of peers and address-search entries (what the SoC's
  // data-receive registration does, from below it).
  uint32_t r = 0;
  for (uint32_t i = 0; i < g_wal_soc->num_macs && i < WAL_SOC_MAX_PDEVS; ++i)
    if (g_wal_soc->pdev[i])
      r |= wal_pdev_register_event_handler(g_wal_soc->pdev[i], data_rx_pdev_event, g_data_rx_blk, DATA_RX_PDEV_EVENTS);
  A_ASSERT_LINE(r == 0, LINE_PDEV_EVENTS);
}

void data_rx_register_frag_ind_cb(data_rx_frag_ind_fn fn) {
  A_ASSERT_LINE(g_data_rx_blk, LINE_FRAG_CB_NO_BLOCK);
  g_data_rx_blk->frag_ind_cb = fn;
  g_data_rx_blk->frag_ind_arg = nullptr;
}
void data_rx_register_event_cb(data_rx_event_fn fn) {
  A_ASSERT_LINE(g_data_rx_blk, LINE_EVENT_CB_NO_BLOCK);
  g_data_rx_blk->event_cb = fn;
  g_data_rx_blk->event_arg = 0;
}
void data_rx_register_offload_remote_cb(data_rx_offload_remote_fn fn) {
  A_ASSERT_LINE(g_data_rx_blk, LINE_REMOTE_CB_NO_BLOCK);
  g_data_rx_blk->offload_remote_cb = fn;
}
bool data_rx_offload_remote(uint8_t* record, const uint32_t* status) {
  const data_rx_offload_remote_fn fn = g_data_rx_blk ? g_data_rx_blk->offload_remote_cb : nullptr;
  if (!fn) return false;
  fn(record, status);
  return true;
}
void data_rx_register_deliver_cb(data_rx_deliver_fn fn) {
  A_ASSERT_LINE(g_data_rx_blk, LINE_DELIVER_CB_NO_BLOCK);
  g_data_rx_blk->deliver_cb = fn;
}
void data_rx_register_ppdu_rcvd_cb(data_rx_ppdu_rcvd_fn fn) {
  A_ASSERT_LINE(g_data_rx_blk, LINE_PPDU_CB_NO_BLOCK);
  g_data_rx_blk->ppdu_rcvd_cb = fn;
}

void data_rx_event_notify(uint16_t peer_id, const data_rx_event* ev) {
  if (g_data_rx_blk && g_data_rx_blk->event_cb) g_data_rx_blk->event_cb(g_data_rx_blk, peer_id, ev);
}

// ---- statistics --------------------------------------------------------------------

namespace {
void add_pdev(uint32_t* w, const wal_pdev* pdev) {
  for (const wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    for (uint32_t ac = 0; ac < DATA_RX_ACS; ++ac) {
      const uint32_t* c = v->data_rx_ac[ac];
      for (uint32_t i = 0; i <= 10; ++i) w[i] += c[i];
      for (uint32_t i = 12; i <= 19; ++i) w[11 + i - 12] += c[i];
      w[50] += c[23];
      w[51] += c[24];
      w[52] += c[21];
      w[53] += c[20];
      w[56] += c[22];
    }
  }
  const uint32_t* p = pdev->data_rx_counters;
  for (uint32_t i = 0; i <= 5; ++i) w[30 + i] += p[i];
  w[37] += p[6];
  w[38] += p[7];
  for (uint32_t i = 9; i <= 19; ++i) w[39 + i - 9] += p[i];
  w[54] += p[20];
  w[55] += p[21];
}
}  // namespace

uint32_t data_rx_get_stats(wal_pdev* pdev, void* buf, uint32_t len, uint32_t* out_len) {
  if (out_len) *out_len = 0;
  if (!buf || len < DATA_RX_STATS_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx_get_stats: buffer of %u bytes below %u, refused", len, DATA_RX_STATS_BYTES);
    return 0;
  }
  uint32_t w[STATS_WORDS] = {};
  if (pdev) {
    add_pdev(w, pdev);
  } else if (g_wal_soc) {
    for (uint32_t i = 0; i < g_wal_soc->num_macs && i < WAL_SOC_MAX_PDEVS; ++i)
      if (g_wal_soc->pdev[i]) add_pdev(w, g_wal_soc->pdev[i]);
  }
  if (g_wal_soc) {
    // SoC reorder statistics 3-11, then 1 and 2 (numbered from 1).
    for (uint32_t i = 3; i <= 11; ++i) w[19 + i - 3] = g_wal_soc->rx_reorder_stats[i - 1];
    w[28] = g_wal_soc->rx_reorder_stats[0];
    w[29] = g_wal_soc->rx_reorder_stats[1];
  }
  memset(buf, 0, len);
  memcpy(buf, w, sizeof w);
  if (out_len) *out_len = DATA_RX_STATS_BYTES;
  return DATA_RX_STATS_BYTES;
}

uint32_t data_rx_reset_stats(wal_pdev* pdev) {
  auto reset = [](wal_pdev* p) {
    for (wal_vdev* v = p->vdev_head; v; v = v->next_on_pdev) memset(v->data_rx_ac, 0, sizeof v->data_rx_ac);
    // Counters 1 to 21 (counter 0 is the local ring's).
    memset(&p->data_rx_counters[1], 0, sizeof p->data_rx_counters - sizeof p->data_rx_counters[0]);
  };
  if (pdev) {
    reset(pdev);
  } else if (g_wal_soc) {
    for (uint32_t i = 0; i < g_wal_soc->num_macs && i < WAL_SOC_MAX_PDEVS; ++i)
      if (g_wal_soc->pdev[i]) reset(g_wal_soc->pdev[i]);
  }
  return 0;
}

// ---- pass-through delivery ----------------------------------------------------------------

void data_rx_passthrough(void* arg, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t) {
  auto* block = static_cast<data_rx_block*>(arg);
  if (!block || !first || first == end) return;
  uint32_t count = 0;
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) ++count;
  wal_rx_msdu* kept = nullptr;
  if (block->deliver_cb)
    block->deliver_cb(pdev ? pdev->pdev_id : 0, DATA_RX_PEER_NONE, DATA_RX_VDEV_NONE, 0, first, count, &kept,
                      DATA_RX_ORIGIN_DIRECT);
  data_rx_msdu_process_delivered_list(pdev, first, count, kept, 1);
}

// ---- header lengths -------------------------------------------------------------------------

uint32_t wlan_get_80211_hdr_len(uint8_t fc0, uint8_t fc1) {
  const uint32_t type = (fc0 >> FC0_TYPE_SHIFT) & FC0_TYPE_MASK;
  if (type == FC_TYPE_RESERVED) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_get_80211_hdr_len: frame type 3 has no header length (fc 0x%02x)", fc0);
    return 0;
  }
  uint32_t len = kHdrLen[(type << 4) | (fc0 >> FC0_SUBTYPE_SHIFT)];
  if ((fc1 & (FC1_TO_DS | FC1_FROM_DS)) == (FC1_TO_DS | FC1_FROM_DS)) len += ADDR4_BYTES;
  return len;
}

uint32_t wlan_get_80211_hdr_len_padded(uint32_t desc_flags, uint8_t fc0, uint8_t fc1) {
  const uint32_t len = wlan_get_80211_hdr_len(fc0, fc1);
  return (desc_flags & HDR_PAD_FLAG) ? (len + 3u) & ~3u : len;
}
