// Data end to end over the air, both ways: the ready data path (an access
// point on channel 1 with an associated HT QoS station) and the station as
// the peer station model of the air (sim/hw/sim_peer.h), which answers as an
// 802.11 station does. Host frames reach the peer through HTT, the transmit
// path and the MAC; the peer's own frames reach the host through the MAC's
// receive, the receive path and HTT. Block-ack agreements are set up over
// the air both ways: the device's ADDBA request answered by the peer, the
// peer's ADDBA request answered by the device. What the host sent is
// compared with what the peer delivered, and what the peer sent with what
// the host received, byte for byte and in order.
#include <dirent.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/sim_mem.h"
#include "e2e_rx_station.h"
#include "host/htt/htt_tx_frames.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_rate.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace e2e {
namespace {

using namespace rx_station;
namespace txf = htt_host::txf;
namespace sched = sim::hw::mac::sched;
namespace peer_sta = sim::hw::peer;

constexpr uint8_t kPktEthernet = 2;
constexpr uint64_t kFramesPhys = 0x63000000;  // host memory of the frames the host sends
constexpr uint32_t kSlot = 0x800, kSlots = 128;
const txf::Mac kBridged = {0x02, 0x44, 0x00, 0x00, 0x00, 0x0a};  // a source behind the access point

constexpr uint32_t kReorderTimeoutMs = 100;

class DataLoop : public RxStationE2E {
 protected:
  uint32_t assoc_flags() const override { return kAuthorised | kQos | kHt; }
  void options(host::wmi::BringupOptions& o) override {
    // The reorder time-outs of the four access categories (ms).
    for (uint32_t ac = 0; ac < 4; ++ac) o.init.cfg.set(0x28 + 4 * ac, kReorderTimeoutMs);
  }
  void Prepare() override {
    RxStationE2E::Prepare();
    if (HasFatalFailure()) return;
    StartVdev();
    drain();
    frames = sim::mem_block("e2e.data_loop.frames", kSlots * kSlot, kFramesPhys);
    ASSERT_EQ(kFramesPhys, frames.phys);
    sched::clear_ppdus(0);
    // The station on the air answers from here on.
    peer_sta::attach(0, kSta.data(), kVdevMac.data());
  }
  void TearDown() override {
    peer_sta::detach(0);
    RxStationE2E::TearDown();
  }
  // The Ethernet frame `tag` to the station: an IPv4 UDP packet of
  // `payload` bytes.
  static hh::Bytes ToSta(uint16_t tag, uint32_t payload = 300) {
    txf::Mac sta;
    std::memcpy(sta.data(), kSta.data(), 6);
    return txf::eth2(sta, kBridged, txf::kIpv4, txf::ipv4(txf::kUdp, 0, tag, 80, 0, payload));
  }
  // What the peer delivers of Ethernet frame `eth`: LLC/SNAP with its type, then its payload.
  static hh::Bytes AsDelivered(const hh::Bytes& eth) {
    hh::Bytes b = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, eth[12], eth[13]};
    b.insert(b.end(), eth.begin() + 14, eth.end());
    return b;
  }
  // The HTT transmit message of `f` as MSDU `id`, the frame written to the
  // next host memory slot.
  hh::Bytes TxMsg(uint16_t id, const hh::Bytes& f) {
    const uint32_t slot = next_slot++ % kSlots;
    std::memcpy(reinterpret_cast<void*>(frames.virt + (uintptr_t)slot * kSlot), f.data(), f.size());
    hh::TxDesc d;
    d.pkt_type = kPktEthernet;
    d.msdu_id = id;
    d.buf_addr = (uint32_t)(kFramesPhys + (uint64_t)slot * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + (long)std::min<size_t>(96, f.size()));
    return hh::with_tx_tail(hh::build_tx(d));
  }
  // Sends `f` as MSDU `id` from the next host memory slot; the completions
  // the host was told of meanwhile are added to `done`.
  void Send(uint16_t id, const hh::Bytes& f) {
    EXPECT_TRUE(wmi->htc().send(ep, TxMsg(id, f)));
    Collect();
  }
  // Lets the firmware run (the clock on by `advance_us`) and takes the completions.
  void Collect(uint64_t advance_us = 0) {
    if (advance_us) sim::clock_advance_us(advance_us);
    EXPECT_TRUE(sim::wait_idle());
    for (int round = 0; round < 6; ++round) {
      wmi->pump();
      while (auto m = wmi->htc().take(ep))
        if (auto c = hh::parse_tx_compl(m->payload))
          for (uint16_t i : c->ids) done.push_back(i);
    }
    EXPECT_TRUE(sim::wait_idle());
  }
  // Host to peer: `n` frames from MSDU id `first`, then time for retries
  // until every id completed (or a limit); the frames sent.
  std::vector<hh::Bytes> HostToPeer(uint16_t first, uint16_t n) {
    std::vector<hh::Bytes> sent;
    for (uint16_t i = 0; i < n; ++i) {
      sent.push_back(ToSta((uint16_t)(first + i)));
      Send((uint16_t)(first + i), sent.back());
    }
    for (int round = 0; round < 40 && done.size() < n; ++round) Collect(5000);
    return sent;
  }
  // The frames on the air: the device's MPDUs and the peer's frames.
  struct OnAir {
    bool from_peer;
    ieee80211::Frame f;
    uint32_t ppdu;
  };
  static std::vector<OnAir> Air() {
    std::vector<OnAir> out;
    const auto pp = sched::ppdus(0);
    for (uint32_t i = 0; i < pp.size(); ++i) {
      if (pp[i].from_peer) {
        if (auto f = ieee80211::decode(pp[i].data)) out.push_back({true, *f, i});
        continue;
      }
      for (const sched::Mpdu& m : pp[i].mpdus)
        if (auto f = ieee80211::decode(m.frame)) out.push_back({false, *f, i});
    }
    return out;
  }
  static bool IsAction(const ieee80211::Frame& f, uint8_t action) {
    return f.is(ieee80211::Type::Mgmt, ieee80211::kSubAction) && f.body.size() >= 3 && f.body[0] == 3 &&
           f.body[1] == action;
  }

  // The peer's MSDU `i`: LLC/SNAP with the local experimental EtherType
  // 0x88b5 and 200 bytes that name it.
  static hh::Bytes PeerMsdu(uint32_t i) { return air::llc(0x88b5, 200, (uint8_t)(0x40 + i)); }
  // The peer's MSDUs the host was told of, in order: the index of the MSDU
  // each indicated buffer holds (-1: none of the `n` sent).
  std::vector<int> Received(uint32_t n) {
    std::vector<int> out;
    for (const hh::RxInd& ind : take_inds()) {
      EXPECT_EQ(0u, ind.tid);
      for (const auto& m : ind.msdus) {
        int found = -1;
        for (uint32_t i = 0; i < n && found < 0; ++i)
          if (buffer_holds(m.paddr, PeerMsdu(i))) found = (int)i;
        out.push_back(found);
      }
    }
    return out;
  }
  static std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
  }

  sim::MemBlock frames{};
  uint32_t next_slot = 0;
  std::vector<uint16_t> done;
};

// Host to peer on a clean air: the device's ADDBA request is answered by
// the peer's ADDBA response (status 0, its buffer size 64) on the air; the
// frames then leave as A-MPDUs that the peer acknowledges with BlockAcks
// from its scoreboard, and it delivers every MSDU once, in order, as the
// host sent it; every MSDU id completes exactly once.
TEST_F(DataLoop, HostFramesReachThePeerInOrderUnderAnAgreementMadeOverTheAir) {
  constexpr uint16_t kCount = 64, kFirst = 0x400;
  const std::vector<hh::Bytes> sent = HostToPeer(kFirst, kCount);
  const std::vector<hh::Bytes> got = peer_sta::delivered(0, 0);
  ASSERT_EQ(sent.size(), got.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(AsDelivered(sent[i]), got[i]) << i;
  std::multiset<uint16_t> ids(done.begin(), done.end());
  for (uint16_t i = 0; i < kCount; ++i) EXPECT_EQ(1u, ids.count((uint16_t)(kFirst + i))) << i;
  EXPECT_EQ((size_t)kCount, done.size());

  const auto air = Air();
  uint32_t requests = 0, responses = 0, block_acks = 0;
  for (const OnAir& a : air) {
    if (!a.from_peer && IsAction(a.f, 0)) ++requests;
    if (a.from_peer && IsAction(a.f, 1)) {
      ++responses;
      ASSERT_GE(a.f.body.size(), 9u);
      EXPECT_EQ(0u, a.f.body[3] | a.f.body[4] << 8) << "status success";
      EXPECT_EQ(64u, (uint32_t)(a.f.body[5] | a.f.body[6] << 8) >> 6) << "buffer size";
    }
    if (a.from_peer && a.f.is(ieee80211::Type::Ctrl, 9)) ++block_acks;
  }
  EXPECT_EQ(1u, requests);
  EXPECT_EQ(1u, responses);
  EXPECT_GE(block_acks, 1u);
  const peer_sta::RxTid rx = peer_sta::rx_tid(0, 0);
  EXPECT_TRUE(rx.agreement);
  EXPECT_EQ(kCount, rx.win_start) << "the window moved past every frame";
  EXPECT_EQ(0u, rx.held);
  const peer_sta::Counters c = peer_sta::counters(0);
  EXPECT_EQ(0u, c.duplicates);
  EXPECT_EQ(0u, c.holes_skipped);
  EXPECT_EQ(0, sim::fatal_count());
}

// Every thread of the process (the firmware's included) shares one
// processor while it lives, as in the end-to-end benchmark: a wake-up lets
// the transmit thread run before the receiving thread goes on with the
// batch, the order in which a single core interleaves them.
class OneProcessor {
 public:
  OneProcessor() {
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
      if (CPU_ISSET(c, &before_)) first = c;
    if (first < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    for_each_thread(one);
    pinned_ = true;
  }
  ~OneProcessor() {
    if (pinned_) for_each_thread(before_);
  }

 private:
  static void for_each_thread(const cpu_set_t& set) {
    DIR* d = opendir("/proc/self/task");
    if (!d) return;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') sched_setaffinity((pid_t)std::atoi(e->d_name), sizeof set, &set);
    closedir(d);
  }
  cpu_set_t before_{};
  bool pinned_ = false;
};

// The host hands batches over at once, as a host driver writes its
// descriptors and then the engine's write index once: 32 MSDUs reach the
// device together, and the first of them may be sent and acknowledged
// (the TID found empty by the scheduler) before the rest are queued behind
// its completion. Each MSDU still reaches the peer, in order, and
// completes exactly once: the TID is served again while frames remain.
TEST_F(DataLoop, BatchesHandedOverAtOnceReachThePeerAndCompleteOnce) {
  constexpr uint16_t kCount = 32, kBatches = 16, kFirst = 0x780, kPort = 50000;
  const OneProcessor one;
  constexpr uint32_t kHttPipe = 4;  // the host-to-target pipe HTT is connected on
  // A first frame opens the agreement over the air.
  HostToPeer(kFirst - 1, 1);
  ASSERT_EQ(1u, done.size());
  ASSERT_TRUE(peer_sta::rx_tid(0, 0).agreement);
  peer_sta::take_delivered(0, 0);
  for (uint16_t b = 0; b < kBatches; ++b) {
    done.clear();
    const uint16_t first = (uint16_t)(kFirst + b * kCount);
    std::vector<hh::Bytes> sent, batch;
    for (uint16_t i = 0; i < kCount; ++i) {
      // From a port of the dynamic range, which no dissector of the capture claims.
      sent.push_back(ToSta((uint16_t)(kPort + b * kCount + i), 1472));
      batch.push_back(host::htc::htc_frame(ep, 0, TxMsg((uint16_t)(first + i), sent.back())));
    }
    ASSERT_TRUE(wmi->ce().send_many(kHttPipe, batch));
    for (int round = 0; round < 40 && done.size() < kCount; ++round) Collect(round ? 5000 : 0);
    const std::vector<hh::Bytes> got = peer_sta::take_delivered(0, 0);
    ASSERT_EQ(sent.size(), got.size()) << "batch " << b;
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(AsDelivered(sent[i]), got[i]) << b << ": " << i;
    std::multiset<uint16_t> ids(done.begin(), done.end());
    for (uint16_t i = 0; i < kCount; ++i) EXPECT_EQ(1u, ids.count((uint16_t)(first + i))) << b << ": " << i;
    ASSERT_EQ((size_t)kCount, done.size()) << "batch " << b;
  }
  // The station is associated with HT (phy mode 11NG_HT20): rate control
  // sends its data at HT rates, and a batch queued behind the TID leaves as
  // A-MPDUs under the agreement.
  uint32_t data_ppdus = 0, ampdus = 0;
  for (const sched::Ppdu& pp : sched::ppdus(0)) {
    if (pp.from_peer || pp.mpdus.empty() || pp.mpdus[0].frame.empty() || pp.mpdus[0].frame[0] != 0x88) continue;
    ++data_ppdus;
    EXPECT_EQ(sched::PhyFormat::kHt, pp.radio.format) << "data PPDU " << data_ppdus;
    if (pp.mpdus.size() > 1) ++ampdus;
  }
  EXPECT_GT(data_ppdus, 0u);
  EXPECT_GT(ampdus, 0u) << "of " << data_ppdus << " data PPDUs";
  // HTT is connected without credit flow (connection flag bit 3): the host
  // needs no HTC credit for its frames, and the target reports none.
  EXPECT_EQ(0, wmi->htc().credits(ep));
  EXPECT_TRUE(wmi->htc().errors.empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// The peer refuses agreements: its ADDBA response says 37 (declined) and
// the frames go as single MPDUs, each acknowledged with an ACK.
TEST_F(DataLoop, ARefusedAgreementSendsSingleAcknowledgedFrames) {
  peer_sta::Settings s;
  s.refuse_addba = true;
  peer_sta::set_settings(0, s);
  constexpr uint16_t kCount = 8;
  const std::vector<hh::Bytes> sent = HostToPeer(0x500, kCount);
  const std::vector<hh::Bytes> got = peer_sta::delivered(0, 0);
  ASSERT_EQ(sent.size(), got.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(AsDelivered(sent[i]), got[i]) << i;
  EXPECT_EQ((size_t)kCount, done.size());
  const peer_sta::Counters c = peer_sta::counters(0);
  EXPECT_EQ(1u, c.addba_refused);
  EXPECT_EQ(0u, c.block_acks);
  EXPECT_GE(c.acks, (uint64_t)kCount);
  EXPECT_FALSE(peer_sta::rx_tid(0, 0).agreement);
  EXPECT_EQ(0, sim::fatal_count());
}

// A burst of host frames handed over at once (one write of the copy
// engine's ring, as a host driver writes its descriptors and then the write
// index once) while the host-data thread ("WLAN BE") is busy: the transmit
// thread sends them as single MPDUs (the peer refuses agreements) and their
// status records pile up on the thread's status ring until the scheduler
// stops at the ring's water mark. Once the thread drains the ring the
// scheduler resumes on its own thread: no fault, and every MSDU reaches the
// peer once, in order, and completes once.
TEST_F(DataLoop, ABurstHandedOverAtOnceStopsAndResumesTheSchedulerWithoutAFault) {
  peer_sta::Settings s;
  s.refuse_addba = true;
  peer_sta::set_settings(0, s);
  // A first frame settles the agreement question (refused) before the burst.
  HostToPeer(0x7f0, 1);
  ASSERT_EQ(1u, done.size());
  done.clear();
  (void)peer_sta::take_delivered(0, 0);

  constexpr uint16_t kCount = 64, kFirst = 0x800;
  std::vector<hh::Bytes> sent, msgs;
  for (uint16_t i = 0; i < kCount; ++i) {
    sent.push_back(ToSta((uint16_t)(kFirst + i)));
    const hh::Bytes& f = sent.back();
    std::memcpy(reinterpret_cast<void*>(frames.virt + (uintptr_t)(next_slot + i) % kSlots * kSlot), f.data(),
                f.size());
    hh::TxDesc d;
    d.pkt_type = kPktEthernet;
    d.msdu_id = (uint16_t)(kFirst + i);
    d.buf_addr = (uint32_t)(kFramesPhys + (uint64_t)((next_slot + i) % kSlots) * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + (long)std::min<size_t>(96, f.size()));
    msgs.push_back(host::htc::htc_frame(ep, 0, hh::with_tx_tail(hh::build_tx(d))));
  }
  // The frames wait on their TID while the queues are held.
  Hold(true);
  ASSERT_TRUE(wmi->ce().send_many(4, msgs));
  ASSERT_TRUE(sim::wait_idle());

  // "WLAN BE" busy until released; the queues go meanwhile, the MAC
  // sending one PPDU at a time, each once the transmit thread wrote the
  // status record of the one before (so that every PPDU has its record).
  static std::atomic<bool> release;
  release = false;
  static std::function<void()> busy, let_go;
  busy = [] {
    while (!release.load()) std::this_thread::yield();
  };
  static wal_pdev* pdev;
  pdev = wal_soc_get_vdev_by_id(0)->pdev;
  let_go = [] { tx_sched_resume_queues(pdev, TX_SCHED_ALL_CLASSES, kHoldRequester); };
  sched::withhold(0, true);
  // Hold() registered the fixture's handler of kRunMsg: it runs the body it is given.
  ASSERT_EQ(1, cmnos_thread_msg_send_by_any(cmnos_thread_find_by_name("WLAN BE"), kRunMsg, 0, 0, &busy, nullptr));
  ASSERT_EQ(1, cmnos_thread_msg_send_by_any(cmnos_thread_find_by_name("WLAN TAC0"), kRunMsg, 0, 0, &let_go, nullptr));
  const auto* tx = static_cast<const wal_tx_pdev*>(pdev->tx_send);
  const tx_send_sw_ring& ring = tx->cmpl.sw[WAL_TX_THREAD_BE];
  // The water mark's stop: bit 0 of the scheduler's stop mask.
  const auto* sc = static_cast<const tx_sched_ctx*>(pdev->tx_sched);
  auto stopped = [sc] { return (__atomic_load_n(&sc->stop_mask, __ATOMIC_ACQUIRE) & 1u) != 0; };
  for (int i = 0; i < 4000 && !stopped(); ++i) {
    const uint16_t wr = __atomic_load_n(&ring.wr, __ATOMIC_ACQUIRE);
    if (!sched::release_one(0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (int j = 0; j < 1000 && wr == __atomic_load_n(&ring.wr, __ATOMIC_ACQUIRE) && !stopped(); ++j)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const uint32_t used = (uint32_t)(__atomic_load_n(&ring.wr, __ATOMIC_ACQUIRE) + ring.size - ring.rd) % ring.size;
  EXPECT_TRUE(stopped()) << "the scheduler stopped at the water mark; records " << used;
  // The PPDUs already posted go too; then the thread drains its ring.
  sched::withhold(0, false);
  while (sched::release_one(0)) {
  }
  release = true;
  const tx_send_sw_counters& be = tx->cmpl.sw_counters[WAL_TX_THREAD_BE];

  for (int round = 0; round < 40 && done.size() < kCount; ++round) Collect(5000);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(1u, be.water_marks);
  EXPECT_GE(be.resumes, 1u);
  EXPECT_EQ(0u, sc->stop_mask & 1u) << "resumed";
  const std::vector<hh::Bytes> got = peer_sta::delivered(0, 0);
  ASSERT_EQ(sent.size(), got.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(AsDelivered(sent[i]), got[i]) << i;
  std::multiset<uint16_t> ids(done.begin(), done.end());
  for (uint16_t i = 0; i < kCount; ++i) EXPECT_EQ(1u, ids.count((uint16_t)(kFirst + i))) << i;
  EXPECT_EQ((size_t)kCount, done.size());
}

// Loss on the way to the peer (one MPDU in four) and lost block acks: the
// device sends again what the peer's bitmaps leave out, the peer drops
// what it already had, and still delivers every MSDU exactly once and in
// order; every id completes once.
TEST_F(DataLoop, LostMpdusAndBlockAcksAreSentAgainAndDeliveredOnce) {
  peer_sta::Faults f;
  f.mpdu_loss = 0x8888888888888888ull;
  f.answer_loss = 0x0000000100000001ull;
  peer_sta::set_faults(0, f);
  constexpr uint16_t kCount = 64, kFirst = 0x600;
  const std::vector<hh::Bytes> sent = HostToPeer(kFirst, kCount);
  const std::vector<hh::Bytes> got = peer_sta::delivered(0, 0);
  ASSERT_EQ(sent.size(), got.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(AsDelivered(sent[i]), got[i]) << i;
  std::multiset<uint16_t> ids(done.begin(), done.end());
  for (uint16_t i = 0; i < kCount; ++i) EXPECT_EQ(1u, ids.count((uint16_t)(kFirst + i))) << i;
  const peer_sta::Counters c = peer_sta::counters(0);
  EXPECT_GT(c.mpdus_lost, 0u);
  EXPECT_GT(c.answers_lost, 0u);
  EXPECT_EQ(0u, c.holes_skipped);
  EXPECT_EQ(0, sim::fatal_count());
}

// A silent peer: the device gives the frames up after their retries, and
// its window moves past them. The peer's window still waits at the first
// of them, so the device sends a block-ack request (compressed, the TID's
// new window start) once the peer hears again; the peer answers it with a
// BlockAck, its window moves past the gap, and the frames sent after the
// silence reach it in order. Every MSDU id completes exactly once.
TEST_F(DataLoop, FramesGivenUpBehindASilentPeerAreSkippedByABlockAckRequest) {
  constexpr uint16_t kFirst = 0x680, kBefore = 4, kLost = 6, kAfter = 8;
  std::vector<hh::Bytes> sent = HostToPeer(kFirst, kBefore);
  ASSERT_TRUE(peer_sta::rx_tid(0, 0).agreement) << "the agreement came first";
  peer_sta::Faults f;
  f.silent = true;
  peer_sta::set_faults(0, f);
  HostToPeer((uint16_t)(kFirst + kBefore), kLost);
  ASSERT_EQ((size_t)(kBefore + kLost), done.size()) << "the frames were given up";
  const uint16_t gap = peer_sta::rx_tid(0, 0).win_start;
  peer_sta::set_faults(0, peer_sta::Faults{});
  done.clear();
  const std::vector<hh::Bytes> after = HostToPeer((uint16_t)(kFirst + kBefore + kLost), kAfter);
  // The block-ack requests on the air: BAR control compressed with TID 0,
  // each with the window start past the frames given up so far (those sent
  // into the silence were lost too); the last, which the peer answered,
  // past all of them.
  uint32_t bars = 0;
  uint16_t last_ssn = 0;
  for (const OnAir& a : Air()) {
    if (a.from_peer || !a.f.is(ieee80211::Type::Ctrl, 8)) continue;
    ++bars;
    ASSERT_GE(a.f.body.size(), 4u);
    const uint16_t ctrl = (uint16_t)(a.f.body[0] | a.f.body[1] << 8);
    EXPECT_EQ(0x0004u, ctrl & 0xf00fu) << "compressed BAR";
    EXPECT_EQ(0u, ctrl >> 12) << "TID 0";
    last_ssn = (uint16_t)((a.f.body[2] | a.f.body[3] << 8) >> 4);
    const uint16_t past = (uint16_t)((last_ssn - gap) % 4096);
    EXPECT_TRUE(past >= 1 && past <= kLost) << last_ssn;
  }
  EXPECT_EQ((uint16_t)((gap + kLost) % 4096), last_ssn) << "the window start past the frames given up";
  EXPECT_GE(bars, 1u) << "a block-ack request went on the air";
  EXPECT_GE(peer_sta::counters(0).bars, 1u);
  const peer_sta::RxTid rx = peer_sta::rx_tid(0, 0);
  EXPECT_EQ((uint16_t)((gap + kLost + kAfter) % 4096), rx.win_start) << "the peer's window moved past the gap";
  EXPECT_EQ(0u, rx.held);
  const std::vector<hh::Bytes> got = peer_sta::delivered(0, 0);
  ASSERT_EQ((size_t)(kBefore + kAfter), got.size());
  for (size_t i = 0; i < kBefore; ++i) EXPECT_EQ(AsDelivered(sent[i]), got[i]) << i;
  for (size_t i = 0; i < kAfter; ++i) EXPECT_EQ(AsDelivered(after[i]), got[kBefore + i]) << i;
  std::multiset<uint16_t> ids(done.begin(), done.end());
  for (uint16_t i = 0; i < kAfter; ++i) EXPECT_EQ(1u, ids.count((uint16_t)(kFirst + kBefore + kLost + i))) << i;
  EXPECT_EQ(0, sim::fatal_count());
}

// Rate control follows the peer: while it hears one MPDU in four at most
// (its loss pattern) the schedule's first rate falls; once the loss stops
// and its BlockAcks acknowledge everything, the rate climbs again. The
// BlockAck windows move on with every PPDU.
TEST_F(DataLoop, RateFallsUnderThePeersLossAndClimbsWhenItStops) {
  wlan_peer* p = wlan_vdev_find_peer(g_wlan_dev->vdevs[0], kSta.data());
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->wal);
  const rc_sched& sch = p->wal->rc_sched_active;
  uint16_t id = 0x700;
  auto burst = [&](uint16_t n) {
    for (uint16_t i = 0; i < n; ++i, ++id) Send(id, ToSta(id));
    Collect(20 * 1000);
  };
  burst(16);
  const uint32_t start_kbps = whal_rate_table.info[sch.rix[0]].kbps;
  peer_sta::Faults f;
  f.mpdu_loss = 0x7777777777777777ull;
  peer_sta::set_faults(0, f);
  uint32_t low = start_kbps;
  for (int round = 0; round < 16 && low >= start_kbps; ++round) {
    burst(8);
    low = std::min(low, whal_rate_table.info[sch.rix[0]].kbps);
  }
  EXPECT_LT(low, start_kbps) << "the rate fell under loss";
  peer_sta::set_faults(0, peer_sta::Faults{});
  const uint16_t ws_before = peer_sta::rx_tid(0, 0).win_start;
  uint32_t high = low;
  for (int round = 0; round < 40 && high <= low; ++round) {
    burst(8);
    high = std::max(high, whal_rate_table.info[sch.rix[0]].kbps);
  }
  EXPECT_GT(high, low) << "the rate climbed once the loss stopped";
  EXPECT_NE(ws_before, peer_sta::rx_tid(0, 0).win_start) << "the peer's window moved on";
  EXPECT_EQ(0, sim::fatal_count());
}

// Peer to host: the peer's first QoS data of TID 0 opens its own agreement
// (its ADDBA request, which the device answers on the air with status 0),
// and its frames go as A-MPDUs under it. It holds a reorder hole (its
// sequence number 5): the host gets 0-4 only, the frames behind the hole
// wait in the device's reorder buffer, and the hole's late retry lets them
// all go, each once and in order.
TEST_F(DataLoop, PeerFramesReachTheHostInOrderThroughAHeldReorderHole) {
  constexpr uint32_t kCount = 12;
  std::vector<hh::Bytes> msdus;
  for (uint32_t i = 0; i < kCount; ++i) msdus.push_back(PeerMsdu(i));
  peer_sta::hold_hole(0, 0, 5);
  peer_sta::send(0, 0, msdus, kVdevMac.data(), kSta.data());
  EXPECT_TRUE(sim::wait_idle());
  const peer_sta::TxTid tx = peer_sta::tx_tid(0, 0);
  EXPECT_TRUE(tx.requested);
  EXPECT_TRUE(tx.agreement) << "the device accepted the peer's request";
  EXPECT_EQ(0u, tx.status);
  EXPECT_EQ(Range(0, 5), Received(kCount)) << "the frames behind the hole are held";
  peer_sta::release_hole(0);
  EXPECT_EQ(Range(5, (int)kCount), Received(kCount));
  const peer_sta::Counters c = peer_sta::counters(0);
  EXPECT_EQ(kCount, c.msdus_sent);
  EXPECT_GE(c.ampdus_sent, 1u);
  EXPECT_EQ(1u, c.retries_sent) << "the hole's frame";
  uint32_t responses = 0;
  for (const OnAir& a : Air())
    if (!a.from_peer && IsAction(a.f, 1)) {
      ++responses;
      ASSERT_GE(a.f.body.size(), 9u);
      EXPECT_EQ(0u, a.f.body[3] | a.f.body[4] << 8) << "status success";
    }
  EXPECT_EQ(1u, responses) << "the device's ADDBA response went on the air";
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Peer to host in A-MSDUs of two MSDUs (the peer's setting) under its
// agreement: the host gets every MSDU once, in order.
TEST_F(DataLoop, PeerAmsdusReachTheHostMsduByMsdu) {
  peer_sta::Settings s;
  s.amsdu = true;
  s.msdus_per_amsdu = 2;
  peer_sta::set_settings(0, s);
  constexpr uint32_t kCount = 8;
  std::vector<hh::Bytes> msdus;
  for (uint32_t i = 0; i < kCount; ++i) msdus.push_back(PeerMsdu(i));
  peer_sta::send(0, 0, msdus, kVdevMac.data(), kSta.data());
  EXPECT_TRUE(sim::wait_idle());
  EXPECT_TRUE(peer_sta::tx_tid(0, 0).agreement);
  EXPECT_EQ(Range(0, (int)kCount), Received(kCount));
  EXPECT_EQ(kCount / 2, peer_sta::counters(0).mpdus_sent);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
