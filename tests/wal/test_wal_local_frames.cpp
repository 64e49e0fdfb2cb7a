// Locally generated frames: the statuses of the sends by frame and state,
// the frame lengths a send requires before it reads a frame, routing to
// "WLAN RT" / "WLAN BE" with the posted request's failure arriving as a
// completion, the completion on the buffer's owner thread, the management
// send's queue choices, data TIDs made on demand, and the PM bit.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "wal/core/wal_local_frame.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/core/obj/wal_peer.h"
#include "core/sim_diagpkt.h"
#include "hw/sim_mac_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_peer.h"
#include "core/sim_mem.h"
#include "os/plat_mem_region.h"

namespace {

struct Done {
  int32_t thread;
  uint32_t status;
  wal_peer* peer;
};
std::mutex g_mu;
std::vector<Done> g_done;
void on_done(void*, wal_peer* peer, wlan_buf_desc*, uint32_t status, const uint8_t*) {
  std::lock_guard<std::mutex> g(g_mu);
  g_done.push_back({cmnos_thread_self_id(), status, peer});
}
std::vector<uint32_t> g_host;  // host completions: descriptor id << 8 | status
void on_host(uint32_t id, uint32_t status, uint32_t, uint32_t, uint32_t) {
  std::lock_guard<std::mutex> g(g_mu);
  g_host.push_back(id << 8 | status);
}

// A frame in a block of its own that the completion keeps (flag word bit 27).
struct Frame {
  uint8_t block[WLAN_BUF_MGMT_BLOCK_BYTES] = {};
  wlan_buf_desc desc{};
  Frame(uint8_t fc0, uint32_t len, uint8_t owner = WLAN_BUF_THREAD_RT, const uint8_t* a1 = nullptr) {
    desc.block = block;
    desc.data = block + WLAN_BUF_MGMT_DATA_OFFSET;
    desc.length = (uint16_t)len;
    desc.owner_thread = owner;
    desc.data[0] = fc0;
    if (a1) memcpy(desc.data + 4, a1, 6);
    wal_tx_desc_set(&desc, WAL_TX_DESC_KEEP);
  }
};

class WalLocal : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    {
      // The completions an earlier test of the process recorded.
      std::lock_guard<std::mutex> g(g_mu);
      g_done.clear();
      g_host.clear();
    }
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_tids = 60;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    wal_pdev_set_mgmt_txcomp_handlers(pdev(), on_host, nullptr);
    v_.vdev_id = 0;
    v_.pdev = pdev();
    v_.type = WAL_VDEV_TYPE_AP;
    v_.hw_slot = 3;   // the BSS slot an access point's start takes
    v_.qprop_mode = 1;
    v_.qprop_saved = 3;
    memcpy(v_.mac_addr, vmac_, 6);
    wal_event_list_init(&v_.events);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_peer_alloc(&v_, &bss_, vmac_, nullptr, this, WAL_PEER_TYPE_BSS, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(&v_, &sta_, smac_, nullptr, this, WAL_PEER_TYPE_4, nullptr));
    }));
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_pdev* pdev() { return table_[0]; }
  uint32_t on(uint32_t thread, std::function<uint32_t()> f) {
    uint32_t r = 0xff;
    EXPECT_TRUE(test_boot::run_on(thread, [&] { r = f(); }));
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  uint32_t local(wal_peer* p, uint32_t tid, Frame& f, uint32_t thread = WLAN_THREAD_RT) {
    return on(thread, [&] { return wal_local_frame_send(pdev(), p, tid, &f.desc, 0, {nullptr, on_done}, 0); });
  }
  std::vector<Done> done() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<Done> d;
    d.swap(g_done);
    return d;
  }
  // The MAC holds what the transmit path posts (hold) or sends it, every
  // MPDU acknowledged; release sends what it held.
  static void hold() { sim::hw::mac::sched::withhold(0, true); }
  void release() {
    for (int i = 0; i < 64 && sim::hw::mac::sched::release_one(0); ++i) ASSERT_TRUE(sim::wait_idle());
    sim::hw::mac::sched::withhold(0, false);
    ASSERT_TRUE(sim::wait_idle());
  }
  // The MPDUs the MAC sent so far.
  static size_t aired() {
    size_t n = 0;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0)) n += pp.mpdus.size();
    return n;
  }
  // The local descriptor of the newest frame the transmit path holds (taken
  // by its sender, not yet completed), or null.
  static const wal_local_frag_desc* last() {
    const wal_tx_desc_pool* pool = g_wal_soc->tx_soc;
    const wal_local_frag_desc* newest = nullptr;
    for (uint32_t i = 1; i <= pool->local_count; ++i) {
      const wal_local_frag_desc* d = wal_local_frag_desc_at(pool, i);
      if (d->in_use && (!newest || d->flag_word >> 16 >= newest->flag_word >> 16)) newest = d;
    }
    return newest;
  }
  // Takes every thread-0 transmit descriptor (on "WLAN RT"), so that the
  // next enqueue there finds none; give() returns them.
  void take_all() {
    on(WLAN_THREAD_RT, [&] {
      while (wal_tx_desc* d = tx_send_alloc_wal_tx_desc(g_wal_soc->tx_soc, 0)) taken_.push_back(d);
      return 0u;
    });
  }
  void give() {
    on(WLAN_THREAD_RT, [&] {
      for (wal_tx_desc* d : taken_) tx_send_free_wal_tx_desc(g_wal_soc->tx_soc, d, 0);
      taken_.clear();
      return 0u;
    });
  }
  void TearDown() override {
    sim::hw::mac::sched::withhold(0, false);
    if (!taken_.empty()) give();
    wal_test::WalFixture::TearDown();
  }
  std::vector<wal_tx_desc*> taken_;
  wal_vdev v_{};
  wal_peer* bss_ = nullptr;
  wal_peer* sta_ = nullptr;
  uint8_t vmac_[6] = {0x02, 0, 0, 0, 0, 0x10};
  uint8_t smac_[6] = {0x02, 0, 0, 0, 0, 0x20};
};

// What a frame must carry before the send reads it, and the statuses of the
// local send by frame, peer and pdev state.
TEST_F(WalLocal, LocalSendStatusesAndFrameLengths) {
  struct Row {
    const char* what;
    uint8_t fc0;
    uint32_t len, tid;
    uint32_t want;
  };
  const Row rows[] = {
      {"9 bytes", 0xc4, 9, 19, 7},         {"CTS of 10", 0xc4, 10, 19, 0},
      {"PS-Poll of 15", 0xa4, 15, 19, 7},  {"PS-Poll of 16", 0xa4, 16, 19, 0},
      {"deauth of 23", 0xc0, 23, 19, 7},   {"deauth of 24", 0xc0, 24, 19, 0},
      {"action of 25", 0xd0, 25, 17, 7},   {"action of 26", 0xd0, 26, 17, 0},
      {"no-ack action of 25", 0xe0, 25, 17, 7}, {"null data of 23", 0x48, 23, 17, 7},
      {"beacon on 18", 0x80, 36, 18, 0},   {"probe response on 20", 0x50, 36, 20, 0},
  };
  for (const Row& r : rows) {
    Frame f(r.fc0, r.len);
    const size_t sends = aired();
    EXPECT_EQ(r.want, local(sta_, r.tid, f)) << r.what;
    EXPECT_EQ(sends + (r.want == 0 ? 1 : 0), aired()) << r.what;
  }
  // No buffer or no frame, no peer, a peer being deleted.
  EXPECT_EQ(7u, on(WLAN_THREAD_RT, [&] { return wal_local_frame_send(pdev(), sta_, 19, nullptr, 0, {}, 0); }));
  Frame empty(0xc0, 26);
  empty.desc.data = nullptr;
  EXPECT_EQ(7u, local(sta_, 19, empty));
  Frame f(0xc0, 26);
  EXPECT_EQ(7u, local(nullptr, 19, f));
  sta_->delete_pending = 1;
  EXPECT_EQ(7u, local(sta_, 19, f));
  sta_->delete_pending = 0;
  // A peer without a context for the TID gets one made; when none can be
  // made (its budget used up): 7, nothing sent.
  ASSERT_EQ(nullptr, wal_peer_get_tid_ctxt(sta_, 21));
  const uint16_t limit = pdev()->tid_budget[1].limit;
  pdev()->tid_budget[1].limit = pdev()->tid_budget[1].used;
  const size_t before = aired();
  EXPECT_EQ(7u, local(sta_, 21, f));
  EXPECT_EQ(before, aired());
  EXPECT_EQ(nullptr, wal_peer_get_tid_ctxt(sta_, 21));
  pdev()->tid_budget[1].limit = limit;
  EXPECT_EQ(0u, local(sta_, 21, f));
  EXPECT_EQ(before + 1, aired());
  // A suspended pdev refuses TIDs 18, 19, 21, 22 with 3 and still queues 17 and 20.
  pdev()->state_bits |= 1;
  for (uint32_t tid : {18u, 19u, 21u, 22u}) EXPECT_EQ(3u, local(sta_, tid, f)) << tid;
  for (uint32_t tid : {17u, 20u}) EXPECT_EQ(0u, local(sta_, tid, f)) << tid;
  pdev()->state_bits &= (uint8_t)~1;
  // A refused enqueue (no transmit descriptor left): 2, and no completion follows.
  done();
  take_all();
  EXPECT_EQ(2u, local(sta_, 19, f));
  give();
  EXPECT_TRUE(done().empty());
}

// The frame flags of a local frame by its first frame-control byte, with 64
// for transmit flag bit 12; a unicast address 1 adds nothing.
TEST_F(WalLocal, LocalFrameKindFlagsByFrameControl) {
  const struct {
    uint8_t fc0;
    uint32_t tx_flags, flags;
  } rows[] = {{0x50, 0, 0x80000000u}, {0x80, 0, 0x20000000u}, {0xa4, 0, 0x200u},  {0xc4, 0, 0x202u},
              {0xe0, 0, 2u},          {0xe4, 0, 2u},          {0xd0, 0, 0u},      {0xc0, 0, 0u},
              {0x40, 0, 0u},          {0xb0, 1u << 12, 64u},  {0xc4, 1u << 12, 0x242u}, {0xc0, 1u << 11, 0u}};
  const uint8_t unicast[6] = {0x02, 0, 0, 0, 0, 0x20};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)r.fc0 << " tx_flags " << r.tx_flags);
    hold();
    Frame f(r.fc0, 36, WLAN_BUF_THREAD_RT, unicast);
    ASSERT_EQ(0u, on(WLAN_THREAD_RT, [&] {
      return wal_local_frame_send(pdev(), sta_, 19, &f.desc, 0, {nullptr, on_done}, r.tx_flags);
    }));
    const wal_local_frag_desc* d = last();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(r.flags, d->frame_flags);
    ASSERT_NO_FATAL_FAILURE(release());
    done();
  }
}

// From "WLAN RT" the send runs at once and its completion reaches the owner
// thread; from another thread it returns 0 and a later failure arrives as a
// completion with status 2. A group address 1 always carries frame flag 2.
TEST_F(WalLocal, RoutingAndCompletions) {
  const uint8_t group[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  Frame f(0xc0, 26, WLAN_BUF_THREAD_BE, group);
  done();
  hold();
  EXPECT_EQ(0u, local(sta_, 19, f));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(2u, last()->frame_flags & 2);
  EXPECT_EQ(19u, last()->tid);
  EXPECT_TRUE(done().empty()) << "held by the MAC";
  release();
  auto d = done();
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(0u, d[0].status);
  EXPECT_EQ((int32_t)WLAN_THREAD_BE, d[0].thread) << "the buffer's owner";
  EXPECT_EQ(sta_, d[0].peer);

  take_all();
  Frame g(0xc0, 26, WLAN_BUF_THREAD_BE);
  EXPECT_EQ(0u, local(sta_, 19, g, WLAN_THREAD_TAC0)) << "posted to WLAN RT";
  give();
  d = done();
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(2u, d[0].status);
  EXPECT_EQ((int32_t)WLAN_THREAD_BE, d[0].thread);

  // A completion of a peer being deleted runs no callback.
  hold();
  EXPECT_EQ(0u, local(sta_, 19, g));
  sta_->delete_pending = 1;
  release();
  sta_->delete_pending = 0;
  EXPECT_TRUE(done().empty());
  uint32_t next = 0;
  // Owner "WLAN BE" and a TID above 16: ring C.
  const wal_local_trace_rec* c = wal_local_trace_ring(pdev(), 2, &next);
  ASSERT_GE(next, 4u);
  // The completion path's records of the frame: taken (7), then its
  // descriptor back (10); on the owner's thread, meanwhile, the completion
  // (9) that runs no callback (8).
  std::vector<uint32_t> kinds;
  for (uint32_t i = next - 4; i < next; ++i) kinds.push_back(c[i % WAL_LOCAL_TRACE_RING].kind);
  EXPECT_EQ(7u, kinds[0]);
  std::sort(kinds.begin() + 1, kinds.end());
  EXPECT_EQ((std::vector<uint32_t>{7, 8, 9, 10}), kinds);
}

// The management send by reference: a probe response on any TID goes on
// TID 19, an authentication of an access point to its BSS peer on TID 20;
// refusals complete the host descriptor as failed.
TEST_F(WalLocal, ManagementSendQueues) {
  auto mgmt = [&](wal_peer* p, uint32_t tid, uint16_t id, Frame& f) {
    return on(WLAN_THREAD_RT, [&] {
      return wal_mgmt_frame_send_with_rate(pdev(), p, tid, id, f.desc.data, 0x1000, f.desc.length, {}, 0x43, 1,
                                           nullptr, 0);
    });
  };
  Frame probe(0x50, 40), auth(0xb0, 30), beacon(0x80, 40), shortf(0xd0, 25);
  hold();
  EXPECT_EQ(0u, mgmt(sta_, 17, 1, probe));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(19u, last()->tid);
  EXPECT_EQ(0x80000000u, last()->frame_flags & 0x80000000u);
  EXPECT_EQ(0x43u, last()->desc_word) << "the descriptor word";
  release();
  hold();
  EXPECT_EQ(0u, mgmt(sta_, 17, 2, auth));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(20u, last()->tid);
  EXPECT_EQ(bss_, last()->peer);
  release();
  {
    std::lock_guard<std::mutex> g(g_mu);
    EXPECT_EQ((std::vector<uint32_t>{1u << 8, 2u << 8}), g_host) << "completed through the host completion";
    g_host.clear();
  }
  // Refusals: too short an action frame, no peer, a suspended pdev on TID
  // 19, a beacon of a vdev without a beacon slot.
  EXPECT_EQ(7u, mgmt(sta_, 17, 3, shortf));
  EXPECT_EQ(7u, mgmt(nullptr, 17, 4, probe));
  pdev()->state_bits |= 1;
  EXPECT_EQ(7u, mgmt(sta_, 17, 5, probe));
  pdev()->state_bits &= (uint8_t)~1;
  v_.hw_slot = WAL_VDEV_NO_SLOT;
  EXPECT_EQ(4u, mgmt(sta_, 18, 6, beacon));
  v_.hw_slot = 3;
  std::lock_guard<std::mutex> g(g_mu);
  EXPECT_EQ((std::vector<uint32_t>{3u << 8 | 1, 4u << 8 | 1, 5u << 8 | 1, 6u << 8 | 1}), g_host);
}

// A host management frame that never got an acknowledgement completes to
// the host with code 2 and is reported on the diag path as event 2749:
// pdev id + 1, vdev id, the channel number, 0, the code, 0, the descriptor
// id (16 bits). A delivered one raises no event.
TEST_F(WalLocal, FailedHostManagementFrameRaisesItsDiagEvent) {
  auto mgmt = [&](uint16_t id, Frame& f) {
    return on(WLAN_THREAD_RT, [&] {
      return wal_mgmt_frame_send_with_rate(pdev(), sta_, 17, id, f.desc.data, 0x1000, f.desc.length, {}, 0x43, 1,
                                           nullptr, 0);
    });
  };
  auto events = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : sim::diag_events())
      if (e.id == 2749) out.push_back(e.payload);
    return out;
  };
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_host.clear();
  }
  pdev()->cur_chan.mhz = 2437;
  const size_t before = events().size();
  Frame ok(0x50, 40), lost(0x50, 40);
  EXPECT_EQ(0u, mgmt(0x101, ok));
  EXPECT_EQ(before, events().size()) << "delivered: no event";
  sim::hw::mac::sched::drop_ppdus(0, ~0ull);
  EXPECT_EQ(0u, mgmt(0x234, lost));
  sim::hw::mac::sched::drop_ppdus(0, 0);
  ASSERT_TRUE(sim::wait_idle());
  {
    std::lock_guard<std::mutex> g(g_mu);
    EXPECT_EQ((std::vector<uint32_t>{0x101u << 8, 0x234u << 8 | 2}), g_host);
    g_host.clear();
  }
  const auto ev = events();
  ASSERT_EQ(before + 1, ev.size());
  EXPECT_EQ((std::vector<uint8_t>{(uint8_t)(pdev()->pdev_id + 1), 0, 6, 0, 2, 0, 0x34, 0x02}), ev.back());
}

// Local descriptors come back to their list and are taken again (last in,
// first out): a descriptor that carried a management frame by reference
// carries the next local frame as a local frame, with no field of the last one.
TEST_F(WalLocal, ReusedLocalDescriptorCarriesNothingOfItsLastFrame) {
  Frame probe(0x50, 40), nullf(0x48, 24);
  hold();
  EXPECT_EQ(0u, on(WLAN_THREAD_RT, [&] {
              return wal_mgmt_frame_send_with_rate(pdev(), sta_, 17, 9, probe.desc.data, 0x1000, probe.desc.length, {},
                                                   0x43, 1, nullptr, 1);
            }));
  ASSERT_NE(nullptr, last());
  const wal_local_frag_desc* first = last();
  EXPECT_EQ(1u, first->by_ref);
  release();
  done();
  hold();
  EXPECT_EQ(0u, local(sta_, 19, nullf));
  ASSERT_EQ(first, last()) << "the same descriptor, taken again";
  EXPECT_EQ(0u, last()->by_ref);
  EXPECT_EQ(0u, last()->data);
  EXPECT_EQ(0u, last()->frame_flags & 0x80000000u) << "not the probe's kind flag";
  release();
  EXPECT_EQ(1u, done().size()) << "completed to its sender, not to the host";
  EXPECT_EQ(0u, g_wal_soc->tx_soc->local[0].in_use);
}

// A data frame on a TID without a context gets one made; the data send
// belongs to "WLAN BE".
TEST_F(WalLocal, DataFrameMakesItsTid) {
  ASSERT_EQ(nullptr, wal_peer_get_tid_ctxt(sta_, 5));
  Frame f(0x88, 26, WLAN_BUF_THREAD_BE);
  done();
  hold();
  EXPECT_EQ(0u, on(WLAN_THREAD_BE, [&] {
              return wal_local_data_frame_send_with_rate(pdev(), sta_, 5, &f.desc, 0, {nullptr, on_done},
                                                         WAL_RATE_DEFAULT, 0);
            }));
  EXPECT_NE(nullptr, wal_peer_get_tid_ctxt(sta_, 5));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(1u, last()->data);
  EXPECT_EQ(5u, last()->tid);
  release();
  EXPECT_EQ(1u, done().size());
  // A data send reads the sequence control of whatever frame it gets: 24 bytes at least.
  for (uint8_t fc0 : {0x88, 0xc4}) {
    Frame s(fc0, 23, WLAN_BUF_THREAD_BE);
    EXPECT_EQ(7u, on(WLAN_THREAD_BE, [&] {
                return wal_local_data_frame_send_with_rate(pdev(), sta_, 5, &s.desc, 0, {}, WAL_RATE_DEFAULT, 0);
              })) << (int)fc0;
  }
}

// A local frame that announces a PM change sets (flag A) or clears (flag B)
// the PM bit of the frames sent to its peer once its sequence is set up.
TEST_F(WalLocal, LocalFramesAnnouncingAPmChangeSetThePeersPmBit) {
  constexpr uint32_t kPeerPmBit = 1u << 30;
  ASSERT_EQ(0u, sta_->flag_word & kPeerPmBit);
  for (const auto& row : {std::pair<uint32_t, uint32_t>{WAL_LOCAL_TXF_SEQ_A, kPeerPmBit},
                          std::pair<uint32_t, uint32_t>{WAL_LOCAL_TXF_SEQ_B, 0u}}) {
    const uint32_t flag = row.first, want = row.second;
    Frame f(0x88, 26, WLAN_BUF_THREAD_BE);
    EXPECT_EQ(0u, on(WLAN_THREAD_BE, [&] {
                return wal_local_data_frame_send_with_rate(pdev(), sta_, 0, &f.desc, 0, {nullptr, on_done},
                                                           WAL_RATE_DEFAULT, flag);
              }));
    EXPECT_EQ(want, sta_->flag_word & kPeerPmBit) << std::hex << flag;
    release();
    EXPECT_EQ(1u, done().size());
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// On a station vdev the PM bit a local frame goes on the air with follows
// the peer's PM bit as the transmit sequence sets the frame up: a frame
// announcing PM set (flag A) goes out with it and so does the next frame;
// once a frame announces PM cleared (flag B) the frames go without it. The
// null frames are built whole (final header flag), as the upper MAC sends
// them as data frames.
TEST_F(WalLocal, LocalFramesOnTheAirCarryThePeersPmBit) {
  constexpr uint8_t kPm = 0x10;
  v_.type = WAL_VDEV_TYPE_STA;
  struct Row {
    uint32_t flag;
    bool pm;
  } rows[] = {{WAL_LOCAL_TXF_SEQ_A, true}, {0, true}, {WAL_LOCAL_TXF_SEQ_B, false}, {0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flag);
    Frame f(0x48, 24, WLAN_BUF_THREAD_BE);  // Null data
    f.desc.data[1] = 0x01;                  // to the DS
    const size_t before = aired();
    EXPECT_EQ(0u, on(WLAN_THREAD_BE, [&] {
                return wal_local_data_frame_send_with_rate(pdev(), sta_, 0, &f.desc, 0, {nullptr, on_done},
                                                           WAL_RATE_DEFAULT, r.flag | WAL_LOCAL_TXF_FINAL_HDR2);
              }));
    ASSERT_EQ(before + 1, aired());
    // The MAC read the frame from the sender's buffer (the model keeps no
    // copy of a frame outside its memory map).
    EXPECT_EQ(0x48, f.desc.data[0]);
    EXPECT_EQ(r.pm ? kPm : 0, f.desc.data[1] & kPm);
    EXPECT_EQ(1u, done().size());
  }
  v_.type = WAL_VDEV_TYPE_AP;
  EXPECT_EQ(0, sim::fatal_count());
}

// A data frame without its final header is an Ethernet II frame (the
// local ARP, NS and EAPOL senders build them so): the MAC builds its
// 802.11 header from the peer's entry and the RFC 1042 LLC/SNAP header in
// front of its ether type, and nothing of the 802.11 header's handling
// touches the Ethernet header: with the peer's PM bit set, a destination
// whose second byte has the PM (0x10) and Protected (0x40) bits goes out
// unchanged, in the clear.
TEST_F(WalLocal, EthernetDataFrameIsEncapsulatedByTheMacAndLeftAsBuilt) {
  v_.type = WAL_VDEV_TYPE_STA;
  // The frame in memory the MAC reaches through an unused entry of the
  // platform's region table.
  const sim::MemBlock mem = sim::mem_block("wal.local_eth", WLAN_BUF_MGMT_BLOCK_BYTES);
  uint32_t region = 0;
  while (region < PLAT_MEM_REGION_MAX && g_plat_mem_region[region].size) ++region;
  ASSERT_LT(region, (uint32_t)PLAT_MEM_REGION_MAX);
  plat_mem_region_set(region, mem.virt, mem.phys, mem.size, PLAT_MEM_REGION_NO_ARENA, 0);
  static const uint8_t kDst[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x77};
  const std::vector<uint8_t> payload = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02, 0xa5, 0x5a};
  for (const uint32_t flag : {(uint32_t)WAL_LOCAL_TXF_SEQ_A, 0u, (uint32_t)WAL_LOCAL_TXF_SEQ_B}) {
    SCOPED_TRACE(flag);
    wlan_buf_desc desc{};
    desc.block = reinterpret_cast<uint8_t*>(mem.virt);
    desc.data = desc.block + WLAN_BUF_MGMT_DATA_OFFSET;
    desc.owner_thread = WLAN_BUF_THREAD_BE;
    wal_tx_desc_set(&desc, WAL_TX_DESC_KEEP);
    uint8_t* e = desc.data;
    memcpy(e, kDst, 6);
    memcpy(e + 6, vmac_, 6);
    e[12] = 0x08;
    e[13] = 0x06;
    memcpy(e + 14, payload.data(), payload.size());
    desc.length = (uint16_t)(14 + payload.size());
    const std::vector<uint8_t> built(e, e + desc.length);
    sim::hw::mac::sched::clear_ppdus(0);
    EXPECT_EQ(0u, on(WLAN_THREAD_BE, [&] {
                return wal_local_data_frame_send_with_rate(pdev(), sta_, 0, &desc, 0, {nullptr, on_done},
                                                           WAL_RATE_DEFAULT, flag);
              }));
    EXPECT_EQ(built, std::vector<uint8_t>(e, e + desc.length)) << "the Ethernet frame as its sender built it";
    std::vector<std::vector<uint8_t>> air;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) air.push_back(m.frame);
    ASSERT_EQ(1u, air.size());
    const std::vector<uint8_t>& w = air[0];
    // A QoS data frame (TID 0) in the clear: header 26 bytes, LLC/SNAP, ether type, payload.
    ASSERT_EQ(26u + 8 + payload.size(), w.size());
    EXPECT_EQ(0x88, w[0]);
    EXPECT_EQ(0, w[1] & 0x40) << "not protected";
    EXPECT_EQ(std::vector<uint8_t>(smac_, smac_ + 6), std::vector<uint8_t>(w.begin() + 4, w.begin() + 10)) << "RA";
    EXPECT_EQ(std::vector<uint8_t>(vmac_, vmac_ + 6), std::vector<uint8_t>(w.begin() + 10, w.begin() + 16)) << "TA";
    EXPECT_EQ(0, w[24] & 0x0f) << "TID 0";
    EXPECT_EQ((std::vector<uint8_t>{0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x06}),
              std::vector<uint8_t>(w.begin() + 26, w.begin() + 34));
    EXPECT_EQ(payload, std::vector<uint8_t>(w.begin() + 34, w.end()));
    EXPECT_EQ(1u, done().size());
  }
  plat_mem_region_set(region, 0, 0, 0, 0, 0);
  v_.type = WAL_VDEV_TYPE_AP;
  EXPECT_EQ(0, sim::fatal_count());
}

// The PM bit follows the peer's power indication for data, control and
// some management frames on station and IBSS vdevs, and is cleared otherwise.
TEST_F(WalLocal, PmBit) {
  struct Row {
    uint32_t vdev_type;
    uint8_t fc0;
    bool group;
    bool follows;
  };
  const Row rows[] = {
      {WAL_VDEV_TYPE_STA, 0x48, false, true},  {WAL_VDEV_TYPE_STA, 0xa4, false, true},
      {WAL_VDEV_TYPE_STA, 0xc0, false, true},  {WAL_VDEV_TYPE_STA, 0xd0, false, true},
      {WAL_VDEV_TYPE_STA, 0x40, false, false}, {WAL_VDEV_TYPE_STA, 0x50, false, false},
      {WAL_VDEV_TYPE_IBSS, 0x50, false, true}, {WAL_VDEV_TYPE_IBSS, 0x50, true, false},
      {WAL_VDEV_TYPE_AP, 0x48, false, false},
  };
  for (const Row& r : rows)
    for (uint8_t ps : {0, 0x40}) {
      wal_vdev v{};
      v.type = r.vdev_type;
      sta_->ps_bits = ps;
      uint8_t fr[24] = {r.fc0, (uint8_t)(r.vdev_type == WAL_VDEV_TYPE_AP ? 0x10 : (ps ? 0 : 0x10))};
      if (r.group) fr[4] = 1;
      wal_local_frame_set_pm_bit(&v, sta_, fr, sizeof fr);
      const bool want = r.vdev_type == WAL_VDEV_TYPE_AP ? true : (r.follows && ps);
      EXPECT_EQ(want, (fr[1] & 0x10) != 0) << std::hex << (int)r.fc0 << " type " << r.vdev_type << " ps " << (int)ps;
    }
  sta_->ps_bits = 0;
}

// A queued local frame takes the peer's PM state into its PM bit (frame
// control bit 12), in the stored frame control or in the sender's buffer,
// and keeps every other bit.
TEST_F(WalLocal, QueuedFrameFollowsThePeersPmState) {
  wal_vdev v{};
  v.type = WAL_VDEV_TYPE_STA;
  const uint32_t flags = sta_->flag_word;
  const struct {
    bool pm;
    uint16_t fc, want;
  } rows[] = {{false, 0x3148, 0x2148}, {true, 0x2148, 0x3148}, {true, 0x3148, 0x3148}, {false, 0x2148, 0x2148}};
  for (const auto& r : rows) {
    sta_->flag_word = r.pm ? flags | WAL_PEER_FLAG_PM : flags & ~WAL_PEER_FLAG_PM;
    wal_local_frag_desc stored{};
    stored.flag_word = WAL_LOCAL_DESC_F_HDR_STORED;
    stored.frame_control = r.fc;
    wal_peer_sync_frame_pm_bit(&v, sta_, &stored);
    EXPECT_EQ(r.want, stored.frame_control) << std::hex << r.fc << " pm " << r.pm;
    uint8_t frame[24] = {(uint8_t)r.fc, (uint8_t)(r.fc >> 8)};
    wal_local_frag_desc own{};
    own.flag_word = WAL_LOCAL_DESC_F_BUF_VALID;
    own.frame = frame;
    own.len_word = (uint32_t)sizeof frame << 16;
    wal_peer_sync_frame_pm_bit(&v, sta_, &own);
    EXPECT_EQ(r.want, (uint16_t)(frame[0] | frame[1] << 8)) << std::hex << r.fc << " pm " << r.pm;
  }
  sta_->flag_word = flags;
}

}  // namespace

namespace {

// The owner's completion post of a test: refuses the first `refusals`
// records (no message buffer), then hands them to the registered one.
const wal_tx_local_ops* g_real_ops;
std::atomic<uint32_t> g_refusals{0}, g_posts{0};
uint32_t refusing_post(const wal_local_completion_rec* r) {
  ++g_posts;
  if (g_refusals.load() && g_refusals.fetch_sub(1) > 0) return 2;
  return g_real_ops->completion_post(r);
}
void real_handle(const wal_local_completion_rec* r) { g_real_ops->completion_handle(r); }
void real_mgmt(wal_pdev* p, uint32_t id, uint32_t s, uint32_t v, uint32_t i, uint32_t pp) {
  g_real_ops->mgmt_completion(p, id, s, v, i, pp);
}
const wal_tx_local_ops kRefusingOps = {refusing_post, real_handle, real_mgmt, wal_local_trace};

// An MPDU whose descriptor does not mark a local frame is the host's: the
// local-frame completion leaves it (0) and touches no local descriptor.
TEST_F(WalLocal, MpduWithoutTheLocalMarkIsLeftToTheHost) {
  wal_tx_desc d{};
  d.word[4] = ~(uint32_t)WAL_TX_DESC_W4_LOCAL & 0x7ff80000u;  // every other transmit flag
  wal_tx_desc_set_msdu_id(&d, 1);
  const wal_tx_desc_pool* pool = g_wal_soc->tx_soc;
  uint32_t in_use[WAL_TX_LOCAL_LISTS];
  for (uint32_t k = 0; k < WAL_TX_LOCAL_LISTS; ++k) in_use[k] = pool->local[k].in_use;
  EXPECT_EQ(0u, on(WLAN_THREAD_RT, [&] { return local_frame_handle_completion(pdev(), nullptr, nullptr, 0, &d, 0); }));
  for (uint32_t k = 0; k < WAL_TX_LOCAL_LISTS; ++k) EXPECT_EQ(in_use[k], pool->local[k].in_use) << k;
  EXPECT_TRUE(done().empty());
}

// A local frame whose owner is another thread completes through a message
// to it; when none is left the record waits with its descriptor and goes
// once a later try finds one: the owner hears of the frame exactly once,
// and the vdev counts the completed local frame and its success.
TEST_F(WalLocal, OwnerCompletionWaitsForAMessageAndGoesOnce) {
  g_real_ops = g_wal_tx_local_ops;
  ASSERT_TRUE(g_real_ops && g_real_ops->completion_post && g_real_ops->completion_handle);
  uint32_t* st = v_.tx_ac_stats[4];
  const uint32_t done0 = st[24], ok0 = st[25];
  const uint32_t general = g_wal_soc->tx_soc->local[0].in_use;
  g_refusals = 2;
  g_posts = 0;
  wal_tx_register_local_ops(&kRefusingOps);
  Frame f(0xc0, 26, WLAN_BUF_THREAD_BE);
  done();
  EXPECT_EQ(0u, local(sta_, 19, f));
  EXPECT_TRUE(done().empty()) << "the record waits for a message buffer";
  EXPECT_EQ(general + 1, g_wal_soc->tx_soc->local[0].in_use) << "with its descriptor";
  for (int i = 0; i < 4; ++i) {
    sim::clock_advance_us(2000);
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_tx_register_local_ops(g_real_ops);
  const auto d = done();
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(0u, d[0].status);
  EXPECT_EQ((int32_t)WLAN_THREAD_BE, d[0].thread);
  EXPECT_EQ(3u, g_posts.load()) << "two refused, the third posted";
  EXPECT_EQ(general, g_wal_soc->tx_soc->local[0].in_use) << "the descriptor is back";
  EXPECT_EQ(done0 + 1, st[24]);
  EXPECT_EQ(ok0 + 1, st[25]);
}

}  // namespace
