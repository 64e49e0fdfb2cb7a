// Fuzz target of the transmit completion pipeline: the MAC's status entries
// of a posted PPDU as the input writes them (tags, command tags, queues,
// status fields, start sequences, tried and acknowledged bitmaps, block-ack
// starts and bitmaps, counts and codes), then the completion handler on the
// transmit thread and the thread stage on "WLAN BE". No input may end in an
// assert or a sanitizer finding, and no descriptor may be lost: after each
// input every frame the station's TID took is still queued, still on the
// posted PPDU, or on a completion-pending list. The rings are then resynced,
// the PPDU completed and the TID drained, so that each input starts alike.
//
// Input:
//   byte 0      bits 0-2 MPDUs of the PPDU - 1
//   then per status entry (at most 6), 65 bytes:
//     byte 0    bits 0-1 tag (0: 134, 1: 123, 2: as the input's word 0,
//               3: 134 then end), bit 2 the posted command's tag and queue,
//               bit 3 run the completion before this entry
//     bytes 1-64 words 0-15 of the entry (word 0's tag replaced unless 2):
//               word 1 command tag, queue, status; word 4 start sequence;
//               words 5-6 tried bitmap; word 13 block-ack start (bits
//               16-27); words 14-15 block-ack bitmap
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "hw/sim_mac_sched.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "os/pool_mgr_api.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

namespace sched = sim::hw::mac::sched;

// PPDU end reasons the MAC layer stops on: 9, 18, 23, 24, 27-31, 36-39.
constexpr uint64_t kFatalEndReasons = 1ull << 9 | 1ull << 18 | 1ull << 23 | 1ull << 24 | 0x1full << 27 | 0xfull << 36;
constexpr uint32_t kEntries = 6, kEntryBytes = 64, kFrames = 16, kStopper = 5, kMaxMpdus = 8;
const uint8_t kAp[6] = {0x02, 0x0f, 0, 0, 0, 0x01};
const uint8_t kSta[6] = {0x02, 0x0f, 0, 0, 0, 0x21};

wal_pdev* g_pdev;
wal_tx_pdev* g_ctx;
wal_peer* g_sta;
wal_peer_tid* g_tid;
wal_txq* g_q;
tx_send_seq* g_seq;
sim::MemBlock g_host;
uint32_t g_next;
uint32_t g_in_play;  // frames the TID took and that have not been reported

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_tx_status: %s\n", what);
  std::abort();
}
void on_tx(std::function<void()> f) { wal_boot::run_and_wait(WLAN_THREAD_TAC0, std::move(f)); }
void on_be(std::function<void()> f) { wal_boot::run_and_wait(WLAN_THREAD_BE, std::move(f)); }

// The host: every completion is granted and counted.
uint16_t g_ids[256];
uint32_t grant(wal_pdev*, uint16_t** out, uint32_t n) {
  *out = g_ids;
  return n < 256 ? n : 256;
}
void reported(wal_pdev*, uint16_t*, uint32_t n, uint32_t, uint32_t) { g_in_play -= n <= g_in_play ? n : g_in_play; }

void queue(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = g_next++ % 256;
    uint8_t* f = reinterpret_cast<uint8_t*>(g_host.virt) + k * 128;
    memcpy(f, kSta, 6);
    memcpy(f + 6, kAp, 6);
    f[12] = 0x08;
    f[13] = 0x00;
    wal_tx_msdu_record r{};
    r.host_word_a = (uint32_t)(g_host.phys + k * 128);
    r.host_word_b = (uint32_t)((g_host.phys + k * 128) >> 32) & 0x1f;
    r.msdu_len = 100;
    r.encap = WAL_TX_ENCAP_ETH2;
    r.id_word = (uint16_t)(k + 1);
    r.frame_ctl = 0x0208;
    r.ether_type = 0x0800;
    on_be([&] {
      wal_tx_request req{};
      req.msdu = &r;
      // Queued, or discarded onto a pending list: in play until reported.
      zn_wal_tx_q_enque(g_sta, g_tid, &req, 0);
      ++g_in_play;
    });
  }
}

// The PPDUs posted on the queue's running sequence (null: none runs).
wal_tx_ppdu* posted() {
  auto* s = static_cast<tx_send_seq*>(g_q->cur_seq);
  return s ? s->posted_head : nullptr;
}

// A sequence as the scheduler runs it (its record, the scheduler's slot,
// the TID held) whose data command posts its PPDUs and then ends: the
// completion of its last PPDU retires it.
void new_seq() {
  on_tx([] {
    auto* sc = static_cast<tx_sched_ctx*>(g_pdev->tx_sched);
    auto* cmd = static_cast<tx_sched_cmd*>(_pool_alloc(sc->cmd_pool));
    if (!cmd) fail("no scheduler record");
    *cmd = tx_sched_cmd{};
    cmd->n_users = 1;
    cmd->send_n_count = 0xffff;
    cmd->ppdu_limit = 4000;
    ++sc->queue[g_q->cls].outstanding;
    ++g_tid->cnt8;
    g_seq = tx_send_seq_alloc(g_ctx, g_tid, cmd);
    g_seq->policy = 1;
    g_seq->kind = 2;
    g_seq->mpdu_limit = 64;
    g_seq->user[0].tid = g_tid;
    ++g_tid->seq_users;
    g_seq->cmds[0] = tx_seq_cmd_make(TX_SEQ_CMD_DATA, TX_SEQ_CMD_DATA_USERS, 0);
    g_seq->cmds[1] = tx_seq_cmd_make(TX_SEQ_CMD_END, 0, 0);
    g_seq->n_cmds = 2;
    g_seq->end_idx = 1;
    g_seq->next_cmd = 1;
    g_seq->ppdus_per_pass = 1;
    g_seq->stop = -1;
    g_seq->sub[0].started = 1;
    g_seq->user[0].params[2] = 1u << 25;  // aggregation
    g_seq->user[0].params[7] = 65535;
    tx_send_rate_rec& r = g_seq->sub[0].rate[0];
    r.rate_rix[0][0] = 4;
    r.bw_mask[0] = 1;
    r.chain_mask[0][0] = 1;
    r.tries[0][0] = 1;
    tx_send_ppdu_prealloc_init(g_ctx, g_seq, 2);
    g_seq->next = nullptr;
    g_q->seq_head = g_seq;
    g_q->seq_tail = &g_seq->next;
    g_q->cur_seq = g_seq;
  });
}

uint32_t post(uint32_t mpdus) {
  if (!g_q->cur_seq) new_seq();
  g_seq = static_cast<tx_send_seq*>(g_q->cur_seq);
  uint32_t k = 0;
  g_seq->user[0].params[6] = mpdus;
  on_tx([&] {
    k = tx_send_post_user_data_ppdu(g_pdev, g_q, nullptr, g_tid, &g_seq->sub[0], &g_seq->sub[0].rate[0],
                                    g_seq->user[0].params, 0x10 | 1u << 8 | 1u << 9 | 1u << 10, 0);
    if (k) {
      ++g_seq->cmds_posted;
      ++g_seq->sub[0].cmds_posted;
    }
  });
  // The MAC took the command (its status is the input's to write).
  const uint32_t regs = g_ctx->mac->mac_regs, ring = g_q->hw_num;
  whal_wr(regs + WHAL_HWSCH_RING_TAIL + 4 * ring, whal_rd(regs + WHAL_HWSCH_RING_WRITE_IDX + 4 * ring));
  return k;
}

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    fail("boot");
  wal_attach_cfg c = wal_boot::typical_cfg();
  c.max_vdevs = 2;
  c.max_peers = 8;
  c.max_tids = 80;
  wal_pdev** table = wal_boot::attach(c, kAp, true, 1, {2412, 0});
  if (!table) fail("attach");
  g_pdev = table[0];
  g_ctx = static_cast<wal_tx_pdev*>(g_pdev->tx_send);
  static wal_vdev* ap;
  wal_boot::run_and_wait(WLAN_THREAD_RT, [] {
    if (wal_vdev_attach(g_pdev, &ap, kAp, WAL_VDEV_TYPE_AP, 0, 0, 0) ||
        wal_peer_alloc(ap, &g_sta, kSta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr))
      fail("peers");
    tx_dm_assign_hcm_vdev_id((uint8_t)ap->vdev_id);
  });
  if (!sim::wait_idle()) fail("idle");
  g_sta->peer_flags |= 1u << 8;
  on_tx([] { tx_sched_stop_queues(g_pdev, TX_SCHED_ALL_CLASSES, kStopper); });
  on_be([] {
    if (zn_wal_peer_alloc_tid(g_sta, 0, &g_tid, 0)) fail("tid");
    tx_send_install_txcomp_buf_req(g_pdev, grant, nullptr, nullptr);
    tx_send_install_txcomp_indicate(g_pdev, reported, nullptr, 0, 1, 0);
  });
  if (tx_send_set_tid_ba_window(g_sta, 0, 100, 64, 1, 0)) fail("window");
  g_host = sim::mem_block("fuzz_tx_status_host", 1u << 16);
  g_q = &g_ctx->hwq[tx_send_get_hw_queue_num(g_pdev, 1)];
  sched::withhold(0, true);
}

uint32_t count_list(uint32_t head, uint32_t limit) {
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  uint32_t n = 0;
  for (uint32_t i = head; i && n <= limit; i = wal_tx_desc_at(pool, i)->word[12]) ++n;
  return n;
}
uint32_t count_pending() {
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  uint32_t n = 0;
  for (const tx_send_comp_pending& pl : g_ctx->comp_pending)
    for (const wal_tx_desc* d = pl.head; d && n <= 4 * kFrames;) {
      ++n;
      const uint32_t k = d->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
      d = k ? wal_tx_desc_at(pool, k) : nullptr;
    }
  return n;
}

void run_completion() {
  // The TLV path shows ready, as the running MAC shows it (a coexistence
  // flush's end entry otherwise stops the firmware in the MAC layer).
  whal_wr(g_ctx->mac->mac_regs + 0x11204, whal_rd(g_ctx->mac->mac_regs + 0x11204) | 1u << 7);
  on_tx([] {
    for (uint32_t i = 0; i < 8 && tx_send_completion_thread_hdlr(g_pdev); ++i) {
    }
  });
  if (!sim::wait_idle()) fail("not idle");
  fuzz_fatal_check("fuzz_tx_status");
}

void put32(uint8_t* e, uint32_t w, uint32_t v) { memcpy(e + 4 * w, &v, 4); }

// Writes entry `k` after the hardware index and moves the index on.
void write_entry(const uint8_t* words, uint32_t tag) {
  const uint32_t n = g_ctx->status.entries;
  const uint32_t hw = whal_rd(g_ctx->mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX) % n;
  const uint32_t rd = whal_rd(g_ctx->mac->mac_regs + WHAL_HWSCH_STATUS_READ_IDX) % n;
  if ((hw + 1) % n == rd) return;  // the MAC writes nothing into a full ring
  uint8_t* e = g_ctx->status.mem + (size_t)hw * 208;
  memset(e, 0, 208);
  memcpy(e, words, kEntryBytes);
  if (tag) {
    uint32_t w0;
    memcpy(&w0, e, 4);
    put32(e, 0, (w0 & ~(0x3ffu << 16)) | tag << 16);
  }
  // End reasons the MAC layer treats as a hardware fault (it stops the
  // firmware for the dump) are not the air's to choose: not generated.
  uint32_t w0, w6;
  memcpy(&w0, e, 4);
  memcpy(&w6, e + 24, 4);
  const uint32_t r7 = (w6 >> 8) & 0x7f;
  if ((w0 >> 16 & 0x3ff) == 123 && r7 < 64 && (kFatalEndReasons >> r7 & 1)) put32(e, 6, w6 & ~0xff00u);
  whal_wr(g_ctx->mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX, (hw + 1) % n);
}

// The posted PPDU's own status pair: delivered, everything acknowledged.
void good_status() {
  const wal_tx_ppdu* p = posted();
  if (!p) return;
  uint8_t w[kEntryBytes] = {};
  const uint32_t tag = p->desc->cmd[0] & 0xffff;
  put32(w, 1, tag | (uint32_t)g_q->hw_num << 16);
  put32(w, 4, p->win_start);
  put32(w, 5, (uint32_t)p->win_bitmap);
  put32(w, 6, (uint32_t)(p->win_bitmap >> 32));
  write_entry(w, 134);
  uint8_t end[kEntryBytes] = {};
  put32(end, 1, 7u << 28 | tag | (uint32_t)g_q->hw_num << 16);
  put32(end, 6, 0x0eu << 8);
  write_entry(end, 123);
}

void check_conservation(const char* when) {
  const uint32_t queued = count_list(g_tid->q_head, 4 * kFrames);
  const wal_tx_ppdu* on_air = posted();
  const uint32_t in_ppdu = on_air ? count_list(on_air->user[0].mpdu_list.head, 4 * kFrames) : 0;
  const uint32_t pending = count_pending();
  if (queued + in_ppdu + pending != g_in_play) {
    std::fprintf(stderr, "%s: %u queued + %u posted + %u pending, %u in play\n", when, queued, in_ppdu, pending,
                 g_in_play);
    fail("a descriptor was lost");
  }
}

// Back to the start: unread status dropped, the PPDU completed, the TID
// sent out and reported.
void reset() {
  on_tx([] { tx_send_sync_sw_state(g_pdev); });
  for (uint32_t round = 0; round < 64 && (posted() || g_tid->q_head); ++round) {
    if (!posted()) post(kMaxMpdus);
    good_status();
    run_completion();
  }
  on_be([] {
    for (uint32_t l = 0; l < TX_SEND_COMP_KINDS; ++l) tx_send_deliver_comp_pending_descs(g_pdev, l, WLAN_THREAD_BE, 0);
  });
  if (!sim::wait_idle()) fail("not idle");
  if (posted() || g_tid->q_head || g_in_play) fail("the TID did not drain");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_tx_status", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size < 1) return 0;
  const uint32_t mpdus = (data[0] & 7) + 1;
  queue(mpdus + 2);
  if (!post(mpdus)) fail("nothing posted");
  size_t off = 1;
  for (uint32_t i = 0; i < kEntries && off + 1 + kEntryBytes <= size; ++i, off += 1 + kEntryBytes) {
    const uint8_t ctl = data[off];
    uint8_t w[kEntryBytes];
    memcpy(w, data + off + 1, kEntryBytes);
    if (ctl & 8) run_completion();
    const wal_tx_ppdu* p = posted();
    if ((ctl & 4) && p) {
      uint32_t w1;
      memcpy(&w1, w + 4, 4);
      put32(w, 1, (w1 & 0xffe00000u) | (p->desc->cmd[0] & 0xffff) | (uint32_t)g_q->hw_num << 16);
    }
    const uint32_t kind = ctl & 3;
    write_entry(w, kind == 1 ? 123 : kind == 2 ? 0 : 134);
    if (kind == 3) {
      uint8_t end[kEntryBytes] = {};
      uint32_t w1;
      memcpy(&w1, w + 4, 4);
      put32(end, 1, (7u << 28) | (w1 & 0x1fffff));
      put32(end, 6, 0x0eu << 8);
      write_entry(end, 123);
    }
  }
  run_completion();
  check_conservation("after the input");
  reset();
  check_conservation("after the reset");
  return 0;
}
