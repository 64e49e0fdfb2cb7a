// Host frames into the lower MAC's transmit ingress, as the host sends them:
// an access point's vdev and an authorised station made over WMI, Ethernet
// frames of the host-side builders (host/htt/htt_tx_frames.h) carried in
// HTT transmit descriptors, once the vdev has started (its host flow has
// its descriptor budget). A frame to the station is classified to its peer
// and queued on its TID with its descriptor and MSDU bank entry (the
// scheduler sends it and the transmit completion reports it with completion
// kind 0, or 2 when the peer never answers); a frame the ingress cannot place (no peer for its
// destination, a station not yet authorised, too few bytes for its
// destination) comes back as a discard with completion kind 4.
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <set>

#include "core/sim_mem.h"
#include "e2e_data_path.h"
#include "host/htt/htt_tx_frames.h"
#include "htt/htt_host.h"
#include "ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_msdu.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;
namespace txf = htt_host::txf;

const txf::Mac kSta = DataPathE2E::kStation;
const txf::Mac kNobody = {0x02, 0x55, 0x00, 0x00, 0x00, 0x99};
constexpr uint8_t kPktEthernet = 2;          // HTT packet type of an Ethernet frame
constexpr uint32_t kPeerParamAuthorize = 3;  // WMI peer parameter
// Completion subkinds of the lower MAC's completion kinds 0 (sent) and 4 (discarded).
constexpr uint8_t kSubkindSent = 0, kSubkindDiscarded = 5;

class TxIngress : public DataPathE2E {
 protected:
  // The station created on the started vdev; tests associate it.
  void Prepare() override {
    CreateVdev(wmi_host::kVdevAp);
    CreatePeer(kSta, wmi_host::kPeerSelf);
    StartVdev();
    t2h();
  }
  // Sends one Ethernet frame (its first `present` bytes in the message, as
  // a host puts the headers there) and returns the completions that came
  // back: (subkind, id) pairs.
  std::vector<std::pair<uint8_t, uint16_t>> Frame(uint16_t id, const hh::Bytes& f, size_t present = 96) {
    hh::TxDesc d;
    d.pkt_type = kPktEthernet;
    d.msdu_id = id;
    d.buf_addr = kBufAddr + id;
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + (long)std::min(present, f.size()));
    EXPECT_TRUE(wmi->htc().send(ep, hh::with_tx_tail(hh::build_tx(d))));
    std::vector<std::pair<uint8_t, uint16_t>> out;
    for (const hh::Bytes& m : t2h())
      if (auto c = hh::parse_tx_compl(m)) {
        EXPECT_EQ(0, c->status);
        for (uint16_t i : c->ids) out.emplace_back(c->subkind, i);
      }
    return out;
  }
  // Associates the station: QoS and HT, MCS 0-7.
  void AssocSta() { Associate(HtAssoc(kSta, kAuthorised | kQos | kHt)); }
  static hh::Bytes ToSta(uint8_t tos) {
    return txf::eth2(kSta, kVdevMac, txf::kIpv4, txf::ipv4(txf::kTcp, tos, 5001, 80, 7, 1400));
  }

  static constexpr uint32_t kBufAddr = 0x40100000;
};

TEST_F(TxIngress, FramesToAnAuthorisedStationQueueAndTheRestCompleteAsDiscards) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  // Not yet authorised: data is not allowed to the station.
  EXPECT_EQ((Got{{kSubkindDiscarded, 1}}), Frame(1, ToSta(0)));
  ASSERT_TRUE(wmi->send(wmi_host::build_peer_set_param(0, kSta.data(), kPeerParamAuthorize, 1)));
  t2h();
  wal_vdev* v = wal_soc_get_vdev_by_id(0);
  ASSERT_NE(nullptr, v);
  const uint32_t lookups = v->tx_de->lookup_discards;
  // Authorised: queued on the station's TID (the first classified, the
  // second a hit of the cached flow).
  const uint32_t hits = g_wal_tx_de_counters.hits_parse;
  EXPECT_EQ((Got{{kSubkindSent, 2}}), Frame(2, ToSta(0xb8)));
  EXPECT_EQ((Got{{kSubkindSent, 3}}), Frame(3, ToSta(0xb8)));
  EXPECT_EQ(hits + 1, g_wal_tx_de_counters.hits_parse);
  // No peer has the destination; too few bytes for a destination.
  EXPECT_EQ((Got{{kSubkindDiscarded, 4}}),
            Frame(4, txf::eth2(kNobody, kVdevMac, txf::kIpv4, txf::ipv4(txf::kUdp, 0, 9, 9))));
  EXPECT_EQ((Got{{kSubkindDiscarded, 5}}), Frame(5, ToSta(0), 8));
  EXPECT_EQ(lookups + 2, v->tx_de->lookup_discards);
  // A frame cut after its addresses still reaches the station.
  EXPECT_EQ((Got{{kSubkindSent, 6}}), Frame(6, ToSta(0), 12));
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Frames kept on their TID (the scheduler's queues held stopped):
// each host frame is one MPDU of one descriptor whose words carry the
// host's buffer address, the MSDU id, the length and the encapsulation, and
// the MSDU bank the MAC was given holds the descriptor's words 0-2.
TEST_F(TxIngress, HostFramesSitOnTheirTidWithTheirDescriptorsAndBankEntries) {
  ASSERT_TRUE(wmi->send(wmi_host::build_peer_set_param(0, kSta.data(), kPeerParamAuthorize, 1)));
  t2h();
  Hold(true);
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  const hh::Bytes f = ToSta(0xb8);
  EXPECT_EQ(Got{}, Frame(0x2001, f));
  EXPECT_EQ(Got{}, Frame(0x2002, f));
  wal_vdev* v = wal_soc_get_vdev_by_id(0);
  ASSERT_NE(nullptr, v);
  wal_peer* sta = nullptr;
  for (wal_peer* p = v->peer_head; p; p = p->next)
    if (std::memcmp(p->mac_addr, kSta.data(), 6) == 0) sta = p;
  ASSERT_NE(nullptr, sta);
  // Both on one TID of the station.
  wal_peer_tid* t = nullptr;
  for (uint32_t tid = 0; tid < WAL_MAX_TIDS; ++tid)
    if (wal_peer_tid* c = wal_peer_get_tid_ctxt(sta, tid); c && c->queued) {
      EXPECT_EQ(nullptr, t) << tid;
      t = c;
    }
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(2, t->queued);
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const sim::hw::mac::MsduBank bank = sim::hw::mac::msdu_bank(0);
  ASSERT_EQ(12u, bank.entry_bytes);
  uint16_t id = 0x2001;
  uint32_t n = 0;
  for (uint32_t i = t->q_head; i; i = wal_tx_desc_at(pool, i)->word[12], ++id, ++n) {
    SCOPED_TRACE(id);
    const wal_tx_desc* d = wal_tx_desc_at(pool, i);
    EXPECT_EQ(0x20000u, d->word[0]) << "Ethernet II, no further subframe";
    EXPECT_EQ(kBufAddr + id, d->word[1]);
    EXPECT_EQ((uint32_t)(id & 0x3fff), d->word[3] >> 18);
    EXPECT_EQ(0u, d->word[3] >> 6 & 0xfff) << "no lifetime: no stamp";
    EXPECT_EQ(f.size() + 8, d->word[4] & 0xffff) << "the 802.11 length: LLC/SNAP in place of the type";
    EXPECT_EQ(0x0800u, d->word[10] & 0xffff);
    uint32_t entry[3];
    const uintptr_t at = sim::mem_phys_to_virt(bank.base + 12ull * d->index);
    ASSERT_NE(0u, at);
    std::memcpy(entry, reinterpret_cast<const void*>(at), sizeof entry);
    EXPECT_EQ(d->word[0], entry[0]);
    EXPECT_EQ(d->word[1], entry[1]);
    EXPECT_EQ(d->word[2], entry[2]);
  }
  EXPECT_EQ(2u, n);
  EXPECT_EQ(0, sim::fatal_count());
}

// Frames to an associated QoS station queued while the scheduler holds go
// out once it resumes: the scheduler picks their TID (0), the sequences
// and the PPDU construction post them on the MAC's command rings, the MAC
// consumes them, and every MSDU completes once, in order.
TEST_F(TxIngress, QueuedHostFramesArePostedToTheMacAndCompleteOnce) {
  // An associated HT station with QoS.
  ASSERT_NO_FATAL_FAILURE(AssocSta());
  t2h();
  sim::hw::mac::sched::clear_ppdus(0);
  Hold(true);
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  const hh::Bytes f = ToSta(0);
  constexpr uint16_t kFirst = 0x3001, kCount = 8;
  for (uint16_t id = kFirst; id < kFirst + kCount; ++id) EXPECT_EQ(Got{}, Frame(id, f));
  EXPECT_TRUE(sim::hw::mac::sched::ppdus(0).empty());
  wal_peer* sta = nullptr;
  for (wal_peer* p = wal_soc_get_vdev_by_id(0)->peer_head; p; p = p->next)
    if (std::memcmp(p->mac_addr, kSta.data(), 6) == 0) sta = p;
  ASSERT_NE(nullptr, sta);
  Hold(false);
  // The first frame started a block-ack agreement that the station does not
  // answer: its response time-out (100 ms) lets the TID go on without one.
  sim::clock_advance_us(100 * 1000);
  Got done;
  for (const hh::Bytes& m : t2h())
    if (auto c = hh::parse_tx_compl(m))
      for (uint16_t i : c->ids) done.emplace_back(c->subkind, i);
  Got want;
  for (uint16_t id = kFirst; id < kFirst + kCount; ++id) want.emplace_back(kSubkindSent, id);
  EXPECT_EQ(want, done);
  EXPECT_FALSE(sim::hw::mac::sched::ppdus(0).empty());
  EXPECT_EQ(0u, wal_peer_get_tid_ctxt(sta, 0)->queued);
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Every MSDU completes once with its id through the real completion: a
// silent peer (every PPDU fails) gives each MSDU up as failed once the
// TID's retries are spent; a lossy peer (every other PPDU lost) gets every
// MSDU delivered, the lost ones sent again; nothing is reported twice or
// lost, and the delivered ones come in order.
TEST_F(TxIngress, SilentAndLossyPeersCompleteEveryMsduOnce) {
  constexpr uint8_t kSubkindFailed = 2;
  ASSERT_NO_FATAL_FAILURE(AssocSta());
  t2h();
  struct Row {
    const char* what;
    uint64_t lost;  // PPDUs the peer loses, a bit each
    uint32_t ok, failed;
  } rows[] = {
      {"silent", ~0ull, 0, 8},
      {"lossy", 0x5555555555555555ull, 8, 0},
  };
  uint16_t first = 0x4001;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Hold(true);
    for (uint16_t id = first; id < first + 8; ++id) EXPECT_TRUE(Frame(id, ToSta(0)).empty());
    sim::hw::mac::sched::drop_ppdus(0, r.lost);
    const size_t ppdus = sim::hw::mac::sched::ppdus(0).size();
    Hold(false);
    // The first frame started a block-ack agreement that the station does
    // not answer: its response time-out (100 ms) lets the TID go on.
    sim::clock_advance_us(100 * 1000);
    std::map<uint16_t, uint8_t> got;
    std::vector<uint16_t> ok_order;
    uint32_t ok = 0, failed = 0;
    for (int round = 0; round < 20 && got.size() < 8; ++round)
      for (const hh::Bytes& m : t2h())
        if (auto c = hh::parse_tx_compl(m))
          for (uint16_t i : c->ids) {
            EXPECT_TRUE(got.emplace(i, c->subkind).second) << "MSDU " << i << " completed twice";
            ok += c->subkind == kSubkindSent;
            if (c->subkind == kSubkindSent) ok_order.push_back(i);
            failed += c->subkind == kSubkindFailed;
          }
    sim::hw::mac::sched::clear_status(0);
    EXPECT_EQ(8u, got.size());
    for (uint16_t id = first; id < first + 8; ++id) EXPECT_EQ(1u, got.count(id)) << "MSDU " << id;
    EXPECT_EQ(r.ok, ok);
    EXPECT_EQ(r.failed, failed);
    EXPECT_TRUE(std::is_sorted(ok_order.begin(), ok_order.end()));
    EXPECT_LT(ppdus + 8, sim::hw::mac::sched::ppdus(0).size()) << "lost PPDUs went out again";
    first = (uint16_t)(first + 8);
  }
  // On the air, as a receiver decodes it: the first transmission of an
  // MPDU has Retry clear and every later one of its sequence number has it
  // set; each unicast data frame's Duration/ID covers SIFS and the ACK at
  // the control response rate (2.4 GHz: 10 us; an ACK of 14 bytes at
  // 1 Mb/s DSSS with the long preamble, 192 + 112 us, or at 6 Mb/s OFDM,
  // 20 + 6 symbols of 4 us + 6 us signal extension).
  namespace sched = sim::hw::mac::sched;
  std::set<std::pair<uint32_t, uint32_t>> sent;
  uint32_t again = 0;
  for (const sched::Ppdu& pp : sched::ppdus(0))
    for (const sched::Mpdu& mp : pp.mpdus) {
      const auto f = ieee80211::decode(mp.frame);
      if (!f || f->type != ieee80211::Type::Data || !f->qos_ctrl || f->addrs.empty() || (f->addrs[0][0] & 1)) continue;
      const bool repeat = !sent.insert({*f->qos_ctrl & 0xfu, (uint32_t)f->seq_ctrl >> 4}).second;
      EXPECT_EQ(repeat, f->retry) << "sequence number " << (f->seq_ctrl >> 4);
      again += repeat;
      if (pp.radio.freq_mhz == 2412) {
        EXPECT_EQ(pp.radio.format == sched::PhyFormat::kDsss ? 10 + 192 + 112 : 10 + 20 + 24 + 6, f->duration_id);
      }
    }
  EXPECT_LT(0u, again) << "no MPDU went out again";
  EXPECT_EQ(0, sim::fatal_count());
}


// A host's peer flush of the TID with frames queued (the scheduler held):
// every MSDU completes to the host once, none as sent, and the queue is
// empty; the scheduler then has nothing left to send.
TEST_F(TxIngress, PeerFlushCompletesEveryQueuedMsduOnce) {
  ASSERT_NO_FATAL_FAILURE(AssocSta());
  t2h();
  Hold(true);
  constexpr uint16_t kFirst = 0x5001, kCount = 6;
  for (uint16_t id = kFirst; id < kFirst + kCount; ++id) EXPECT_TRUE(Frame(id, ToSta(0)).empty());
  wal_peer* sta = nullptr;
  for (wal_peer* p = wal_soc_get_vdev_by_id(0)->peer_head; p; p = p->next)
    if (std::memcmp(p->mac_addr, kSta.data(), 6) == 0) sta = p;
  ASSERT_NE(nullptr, sta);
  ASSERT_EQ(kCount, wal_peer_get_tid_ctxt(sta, 0)->queued);
  ASSERT_TRUE(wmi->send(wmi_host::build_peer_flush_tids(0, kSta.data(), 1u << 0)));
  std::map<uint16_t, uint8_t> got;
  for (int round = 0; round < 10 && got.size() < kCount; ++round)
    for (const hh::Bytes& m : t2h())
      if (auto c = hh::parse_tx_compl(m)) {
        for (uint16_t i : c->ids) {
          EXPECT_TRUE(got.emplace(i, c->subkind).second) << "MSDU " << i << " completed twice";
        }
      }
  EXPECT_EQ(kCount, got.size());
  for (const auto& [id, subkind] : got) {
    EXPECT_GE(id, kFirst);
    EXPECT_LT(id, kFirst + kCount);
    EXPECT_NE(kSubkindSent, subkind) << "MSDU " << id;
  }
  EXPECT_EQ(0u, wal_peer_get_tid_ctxt(sta, 0)->queued);
  // Data PPDUs only: the ADDBA request the first frame asked for is a
  // management frame and still goes out once the scheduler runs.
  auto data_ppdus = [] {
    size_t n = 0;
    for (const auto& p : sim::hw::mac::sched::ppdus(0))
      if (!p.mpdus.empty() && !p.mpdus[0].frame.empty() && (p.mpdus[0].frame[0] & 0x0c) == 0x08) ++n;
    return n;
  };
  const size_t ppdus = data_ppdus();
  Hold(false);
  sim::clock_advance_us(100 * 1000);
  EXPECT_EQ(ppdus, data_ppdus()) << "nothing left to send";
  EXPECT_EQ(0, sim::fatal_count());
}

// A transmit abort while host frames are on the hardware (the MAC holds
// the commands): the abort drops them from the MAC, the resume gives them
// back to their TID and restarts the scheduler; every MSDU then completes
// to the host once, as sent, in order.
TEST_F(TxIngress, AbortWithFramesOnTheHardwareCompletesEveryMsduOnceAfterTheResume) {
  ASSERT_NO_FATAL_FAILURE(AssocSta());
  t2h();
  // The first frame's block-ack request goes out and times out first
  // (100 ms), so that the data frames are what the MAC holds.
  EXPECT_TRUE(Frame(0x6000, ToSta(0)).size() <= 1);
  sim::clock_advance_us(100 * 1000);
  std::map<uint16_t, uint8_t> got;
  auto reap = [&] {
    for (const hh::Bytes& m : t2h())
      if (auto c = hh::parse_tx_compl(m)) {
        for (uint16_t i : c->ids) {
          EXPECT_TRUE(got.emplace(i, c->subkind).second) << "MSDU " << i << " completed twice";
        }
      }
  };
  reap();
  got.clear();
  sim::hw::mac::sched::withhold(0, true);
  constexpr uint16_t kFirst = 0x6001, kCount = 8;
  for (uint16_t id = kFirst; id < kFirst + kCount; ++id) Frame(id, ToSta(0));
  wal_pdev* pdev = wal_soc_get_vdev_by_id(0)->pdev;
  const auto* tx = static_cast<const wal_tx_pdev*>(pdev->tx_send);
  uint32_t aborted = 0, resumed = 0;
  const uint32_t aborts = tx->abort_count;
  sim::diag_clear();
  run_on("WLAN RT", [&] {
    aborted = tx_send_abort_tx(pdev, 3);
    resumed = tx_send_resume_tx(pdev, 1, 3);
  });
  EXPECT_TRUE(sim::diag_contains("PPDUs requeued")) << "the MAC held PPDUs when the abort came";
  EXPECT_EQ(1u, aborted);
  EXPECT_EQ(1u, resumed);
  EXPECT_EQ(aborts + 1, tx->abort_count);
  sim::hw::mac::sched::withhold(0, false);
  // The scheduler sent them again; the MAC now takes every command.
  for (int i = 0; i < 64 && sim::hw::mac::sched::release_one(0); ++i) ASSERT_TRUE(sim::wait_idle());
  for (int round = 0; round < 10 && got.size() < kCount; ++round) {
    sim::clock_advance_us(10 * 1000);
    reap();
  }
  EXPECT_EQ(kCount, got.size());
  for (uint16_t id = kFirst; id < kFirst + kCount; ++id) {
    ASSERT_EQ(1u, got.count(id)) << "MSDU " << id;
    EXPECT_EQ(kSubkindSent, got[id]) << "MSDU " << id;
  }
  EXPECT_EQ(0, sim::fatal_count());
}


// The host's peer transmit-failure threshold (vdev parameter 63) against a
// silent peer: every third failed PPDU raises the peer's low-ack event,
// which reaches the host as the peer transmit-failure report with the
// report's number, counting from 1; every MSDU still completes once.
TEST_F(TxIngress, SilentPeerCrossesTheTransmitFailureThreshold) {
  ASSERT_NO_FATAL_FAILURE(AssocSta());
  ASSERT_TRUE(wmi->send(wmi_host::build_vdev_set_param(0, 63, 3)));
  t2h();
  Hold(true);
  for (uint16_t id = 0x5001; id < 0x5005; ++id) EXPECT_TRUE(Frame(id, ToSta(0)).empty());
  sim::hw::mac::sched::drop_ppdus(0, ~0ull);
  Hold(false);
  sim::clock_advance_us(100 * 1000);
  std::map<uint16_t, uint8_t> got;
  std::vector<wmi_host::PeerTxFailReport> reports;
  for (int round = 0; round < 20 && got.size() < 4; ++round) {
    for (const hh::Bytes& m : t2h()) {
      if (auto c = hh::parse_tx_compl(m)) {
        for (uint16_t i : c->ids) EXPECT_TRUE(got.emplace(i, c->subkind).second) << "MSDU " << i << " twice";
      }
    }
    for (const wmi_host::Event& e : wmi->take_events())
      if (auto r = wmi_host::parse_peer_tx_fail_report(e)) reports.push_back(*r);
  }
  sim::hw::mac::sched::clear_status(0);
  EXPECT_EQ(4u, got.size());
  ASSERT_FALSE(reports.empty()) << "the silent peer crossed the threshold";
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(0u, reports[i].vdev_id);
    EXPECT_EQ(0, std::memcmp(kSta.data(), reports[i].mac, 6));
    EXPECT_EQ(i + 1, reports[i].count) << "the reports count on";
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A host with more frames outstanding than there are descriptors: with
// every thread-1 descriptor taken (the discard reserve too), frames the
// ingress refuses (the station is not authorised) still come back to the
// host, each once and in order, as soon as descriptors return.
TEST_F(TxIngress, DiscardsWithoutADescriptorStillCompleteOnce) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  static std::vector<wal_tx_desc*> taken;
  taken.clear();
  run_on("WLAN BE", [] {
    wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    while (wal_tx_desc* d = tx_send_alloc_wal_tx_desc_for_discard(pool, WAL_TX_THREAD_BE)) taken.push_back(d);
  });
  ASSERT_FALSE(taken.empty());
  Got got;
  for (uint16_t id = 1; id <= 3; ++id)
    for (const auto& c : Frame(id, ToSta(0))) got.push_back(c);
  EXPECT_EQ(Got{}, got) << "no descriptor to report them on yet";
  run_on("WLAN BE", [] {
    wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (wal_tx_desc* d : taken) tx_send_free_wal_tx_desc(pool, d, WAL_TX_THREAD_BE);
  });
  taken.clear();
  for (const auto& c : Completions(t2h())) got.push_back(c);
  for (const auto& c : Completions(t2h())) got.push_back(c);
  EXPECT_EQ((Got{{kSubkindDiscarded, 1}, {kSubkindDiscarded, 2}, {kSubkindDiscarded, 3}}), got);
  // The next refused frame completes at once, after them.
  EXPECT_EQ((Got{{kSubkindDiscarded, 4}}), Frame(4, ToSta(0)));
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
