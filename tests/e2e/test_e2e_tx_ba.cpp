// Transmit block-ack agreements end to end: host frames to an associated
// HT QoS station make the device ask for an agreement per TID (an ADDBA
// request that goes on the air); the station, a scripted air peer, answers
// with an ADDBA response, which sets up the TID's window, and the frames
// held meanwhile leave as A-MPDUs. The host-side 802.11 decoder reads the
// MAC model's air log.
#include <cstring>
#include <map>

#include "core/sim_mem.h"
#include "e2e_rx_station.h"
#include "host/htt/htt_tx_frames.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "wmi/wmi_host_pktlog.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

namespace e2e {
namespace {

using namespace rx_station;
namespace txf = htt_host::txf;
namespace sched = sim::hw::mac::sched;

constexpr uint8_t kPktEthernet = 2;
// Host memory of the frames the host sends: an address no other program's
// block uses (the blocks of earlier tests of the process stay in place).
constexpr uint64_t kFramesPhys = 0x65000000;
constexpr uint32_t kSlot = 0x800, kSlots = 64;
const txf::Mac kBridged = {0x02, 0x44, 0x00, 0x00, 0x00, 0x09};  // a source behind the access point

class TxBlockAck : public RxStationE2E {
 protected:
  // Authorised, QoS and HT.
  uint32_t assoc_flags() const override { return 0x1 | 0x2 | 0x1000; }
  void SetUp() override {
    RxStationE2E::SetUp();
    // The access point goes up on channel 1.
    wmi_host::VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 2412;
    ASSERT_TRUE(wmi->send(wmi_host::build_vdev_start(0, st)));
    drain();
    frames = sim::mem_block("e2e.tx_ba.frames", kSlots * kSlot, kFramesPhys);
    ASSERT_EQ(kFramesPhys, frames.phys);
    ASSERT_EQ(frames.virt, sim::mem_phys_to_virt(kFramesPhys)) << "no other block at the frames' address";
    sched::clear_ppdus(0);
  }
  // The IPv4 frame `tag` to the station with type of service `tos`.
  static hh::Bytes ToSta(uint16_t tag, uint8_t tos) {
    txf::Mac sta;
    std::memcpy(sta.data(), kSta.data(), 6);
    return txf::eth2(sta, kBridged, txf::kIpv4, txf::ipv4(txf::kUdp, tos, tag, 80, 0, 300));
  }
  // Sends frame `f` from the next host memory slot as MSDU `id` on the
  // host's TID `tid`; the ids the host was told were sent come back.
  std::vector<uint16_t> Send(uint16_t id, const hh::Bytes& f, uint8_t tid = 0) {
    const uint32_t slot = next_slot++ % kSlots;
    std::memcpy(reinterpret_cast<void*>(frames.virt + (uintptr_t)slot * kSlot), f.data(), f.size());
    hh::TxDesc d;
    d.pkt_type = kPktEthernet;
    d.msdu_id = id;
    d.tid = tid;
    d.buf_addr = (uint32_t)(kFramesPhys + (uint64_t)slot * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + (long)std::min<size_t>(96, f.size()));
    EXPECT_TRUE(wmi->htc().send(ep, hh::with_tx_tail(hh::build_tx(d))));
    return Completions();
  }
  std::vector<uint16_t> Completions() {
    std::vector<uint16_t> out;
    EXPECT_TRUE(sim::wait_idle());
    for (int round = 0; round < 6; ++round) {
      wmi->pump();
      while (auto m = wmi->htc().take(ep))
        if (auto c = hh::parse_tx_compl(m->payload))
          for (uint16_t i : c->ids) out.push_back(i);
    }
    EXPECT_TRUE(sim::wait_idle());
    return out;
  }
  struct OnAir {
    uint32_t ppdu;  // the PPDU's position in the air log
    ieee80211::Frame f;
  };
  static std::vector<OnAir> Air() {
    std::vector<OnAir> out;
    const auto pp = sched::ppdus(0);
    for (uint32_t i = 0; i < pp.size(); ++i)
      for (const sched::Mpdu& m : pp[i].mpdus)
        if (auto f = ieee80211::decode(m.frame)) out.push_back({i, *f});
    return out;
  }
  // The ADDBA requests on the air, by the TID of their parameter set.
  static std::map<uint32_t, ieee80211::Frame> Requests() {
    std::map<uint32_t, ieee80211::Frame> out;
    for (const OnAir& a : Air())
      if (a.f.is(ieee80211::Type::Mgmt, ieee80211::kSubAction) && a.f.body.size() >= 9 && a.f.body[0] == 3 &&
          a.f.body[1] == 0)
        out[(uint32_t)(a.f.body[3] | a.f.body[4] << 8) >> 2 & 0xf] = a.f;
    return out;
  }
  // The station accepts request `req`: its token, parameter set and no time-out.
  void Accept(const ieee80211::Frame& req) {
    air::Addr ra, bssid;
    std::memcpy(ra.data(), req.addrs[1].data(), 6);
    std::memcpy(bssid.data(), req.addrs[2].data(), 6);
    const uint16_t params = (uint16_t)(req.body[3] | req.body[4] << 8);
    ASSERT_TRUE(peer.send(air::addba_resp(ra, kSta, bssid, req.body[2], 0, params), 1));
    ASSERT_TRUE(sim::wait_idle());
  }
  // The station's lower-MAC TID `tid`.
  wal_peer_tid* StaTid(uint32_t tid) {
    wal_peer* p = nullptr;
    uint32_t flags = 0;
    wal_ast_find_peer_by_mac(pdev, kSta.data(), &p, &flags);
    return p ? wal_peer_get_tid_ctxt(p, tid) : nullptr;
  }

  // The packet-info records of the packet-log messages (type 10) taken
  // from the host's packet-log service, of record type `type` (-1: all).
  std::vector<wmi_host::PktInfoRecord> PktInfo(int type = -1) {
    std::vector<wmi_host::PktInfoRecord> out;
    for (const auto& bytes : wmi->take_pktlog()) {
      const auto m = wmi_host::parse_pktlog_msg(bytes);
      EXPECT_TRUE(m.has_value());
      if (!m || m->log_type != 10) continue;
      const auto recs = wmi_host::parse_pkt_info_records(*m);
      EXPECT_TRUE(recs.has_value());
      if (recs)
        for (const auto& r : *recs)
          if (type < 0 || r.type == type) out.push_back(r);
    }
    return out;
  }
  static uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
    return (uint32_t)b[o] | (uint32_t)b[o + 1] << 8 | (uint32_t)b[o + 2] << 16 | (uint32_t)b[o + 3] << 24;
  }

  sim::MemBlock frames{};
  uint32_t next_slot = 0;
};

// The first frame of TID 0 sends an ADDBA request: block-ack action,
// dialog token 1, immediate policy for TID 0 with a 64-frame buffer, no
// time-out, starting sequence 0. The station accepts; the agreement sets
// up the window and the six frames held meanwhile go out as one A-MPDU of
// QoS data with sequence numbers 0-5, each completing once to the host.
TEST_F(TxBlockAck, AgreementSetsUpTheWindowAndTheFramesAggregate) {
  constexpr uint16_t kCount = 6;
  std::vector<uint16_t> done;
  for (uint16_t i = 0; i < kCount; ++i)
    for (uint16_t id : Send((uint16_t)(0x300 + i), ToSta((uint16_t)(5000 + i), 0))) done.push_back(id);
  EXPECT_TRUE(done.empty()) << "held while the agreement is negotiated";
  const auto reqs = Requests();
  ASSERT_EQ(1u, reqs.size());
  ASSERT_EQ(1u, reqs.count(0));
  const ieee80211::Frame& req = reqs.at(0);
  EXPECT_EQ(0, std::memcmp(req.addrs[0].data(), kSta.data(), 6)) << "to the station";
  EXPECT_EQ((hh::Bytes{3, 0, 1, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00}), req.body);
  for (const OnAir& a : Air()) EXPECT_NE(ieee80211::Type::Data, a.f.type) << "no data before the answer";
  Accept(req);
  for (uint16_t id : Completions()) done.push_back(id);
  std::vector<uint16_t> want;
  for (uint16_t i = 0; i < kCount; ++i) want.push_back((uint16_t)(0x300 + i));
  EXPECT_EQ(want, done);
  std::map<uint32_t, std::vector<uint16_t>> seqs_by_ppdu;
  for (const OnAir& a : Air())
    if (a.f.is(ieee80211::Type::Data, ieee80211::kSubQosData)) {
      ASSERT_TRUE(a.f.qos_ctrl.has_value());
      EXPECT_EQ(0u, *a.f.qos_ctrl & 0xf);
      seqs_by_ppdu[a.ppdu].push_back((uint16_t)(a.f.seq_ctrl >> 4));
    }
  ASSERT_EQ(1u, seqs_by_ppdu.size()) << "one A-MPDU";
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), seqs_by_ppdu.begin()->second);
  // A later frame goes under the agreement without a new request.
  for (uint16_t id : Send(0x310, ToSta(5100, 0))) done.push_back(id);
  EXPECT_EQ(1u, Requests().size());
  EXPECT_EQ(kCount + 1u, done.size());
  EXPECT_EQ(0, sim::fatal_count());
}

// The four access categories: frames the host sends on TIDs 0 (best
// effort), 1 (background), 5 (video) and 6 (voice), one category after the
// other, each start their own agreement; once the station accepted, the
// category's held frames leave as an A-MPDU of its own, with the TID in the QoS control and its own sequence
// numbers from 0. All four agreements stand side by side.
TEST_F(TxBlockAck, FourAccessCategoriesGoOutAggregated) {
  constexpr uint16_t kPerTid = 4;
  const uint8_t tids[] = {0, 1, 5, 6};
  std::vector<uint16_t> done;
  uint16_t id = 0x400;
  for (uint8_t tid : tids) {
    SCOPED_TRACE(tid);
    for (uint16_t i = 0; i < kPerTid; ++i, ++id)
      for (uint16_t d : Send(id, ToSta((uint16_t)(6000 + id), (uint8_t)(tid << 5)), tid)) done.push_back(d);
    const auto reqs = Requests();
    ASSERT_EQ(1u, reqs.count(tid)) << "request of TID " << (int)tid;
    Accept(reqs.at(tid));
    for (uint16_t d : Completions()) done.push_back(d);
  }
  EXPECT_EQ(4u, Requests().size());
  EXPECT_EQ(4u * kPerTid, done.size());
  std::map<uint32_t, std::map<uint32_t, std::vector<uint16_t>>> by_tid;  // TID -> PPDU -> sequence numbers
  for (const OnAir& a : Air())
    if (a.f.is(ieee80211::Type::Data, ieee80211::kSubQosData) && a.f.qos_ctrl)
      by_tid[*a.f.qos_ctrl & 0xf][a.ppdu].push_back((uint16_t)(a.f.seq_ctrl >> 4));
  ASSERT_EQ(4u, by_tid.size());
  for (uint8_t tid : tids) {
    SCOPED_TRACE(tid);
    // The category's first frame may leave on its own before the request
    // blocks the TID; the rest wait for the agreement and aggregate.
    ASSERT_GE(by_tid[tid].size(), 1u);
    ASSERT_LE(by_tid[tid].size(), 2u);
    const std::vector<uint16_t>& last = by_tid[tid].rbegin()->second;
    ASSERT_GE(last.size(), kPerTid - 1u) << "an A-MPDU";
    for (size_t i = 1; i < last.size(); ++i) EXPECT_EQ(last[i - 1] + 1, last[i]) << "consecutive sequence numbers";
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A block-ack request end to end: once the TID owes its peer one (a block
// ack that did not match, say), the next sequence of the TID starts with a
// BAR to the station: control frame 0x84, BAR control 0x0004 | TID << 12
// (compressed bitmap), starting sequence control the TID's window start
// << 4. Its completion settles what the TID owed, and the data follows.
TEST_F(TxBlockAck, BlockAckRequestGoesOnTheAirWithTheWindowStart) {
  constexpr uint8_t kTid = 5;
  size_t done = 0;
  for (uint16_t i = 0; i < 3; ++i) done += Send((uint16_t)(0x500 + i), ToSta((uint16_t)(7000 + i), 0xa0), kTid).size();
  const auto reqs = Requests();
  ASSERT_EQ(1u, reqs.count(kTid));
  Accept(reqs.at(kTid));
  done += Completions().size();
  EXPECT_EQ(3u, done);
  wal_peer_tid* t = StaTid(kTid);
  ASSERT_NE(nullptr, t);
  ASSERT_TRUE(t->sched_flags & TX_SEND_TID_F_BA) << "the agreement stands";
  const uint16_t start = t->win_start;
  sched::clear_ppdus(0);
  __atomic_fetch_or(&t->sched_flags, (uint32_t)TX_SEND_TID_F_BAR_DUE, __ATOMIC_RELAXED);
  EXPECT_EQ(1u, Send(0x510, ToSta(7100, 0xa0), kTid).size());
  const auto pp = sched::ppdus(0);
  std::vector<std::vector<uint8_t>> bars;
  bool data_after = false;
  for (const auto& p : pp)
    for (const auto& m : p.mpdus) {
      if (m.frame.size() >= 20 && m.frame[0] == 0x84) bars.push_back(m.frame);
      else if (!bars.empty() && m.frame.size() >= 26 && m.frame[0] == 0x88) data_after = true;
    }
  ASSERT_EQ(1u, bars.size());
  const std::vector<uint8_t>& b = bars[0];
  EXPECT_EQ(20u, b.size());
  EXPECT_EQ(0, std::memcmp(&b[4], kSta.data(), 6)) << "to the station";
  EXPECT_EQ(0x0004u | kTid << 12, (uint32_t)(b[16] | b[17] << 8));
  EXPECT_EQ((uint32_t)start << 4, (uint32_t)(b[18] | b[19] << 8));
  EXPECT_TRUE(data_after) << "the data follows the request";
  EXPECT_FALSE(t->sched_flags & TX_SEND_TID_F_BAR_DUE) << "settled by its completion";
  EXPECT_EQ(0, sim::fatal_count());
}

// The host's packet log of transmit status (WMI 0x4004, transmit events):
// every data PPDU's completion comes as a packet-info record of type 2,
// tagged with its command's tag: the 344-byte completion record, then the
// PPDU's status entry (tag 134 with that command tag) and the command's end
// entry (tag 123). A host frame's record has flags 4. Disabled, nothing
// more comes.
TEST_F(TxBlockAck, TransmitStatusReachesTheHostPacketLog) {
  auto records = [&] { return PktInfo(2); };
  auto le32 = Le32;
  Send(0x600, ToSta(8000, 0));
  const auto reqs = Requests();
  ASSERT_EQ(1u, reqs.count(0));
  Accept(reqs.at(0));
  EXPECT_EQ(1u, Completions().size());
  ASSERT_TRUE(wmi->send(wmi_host::build_pdev_pktlog_enable(0, 0x2, 1)));
  drain();
  records();
  sched::clear_ppdus(0);
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(1u, Send((uint16_t)(0x610 + i), ToSta((uint16_t)(8100 + i), 0)).size());
  ASSERT_TRUE(wmi->send(wmi_host::build_pdev_pktlog_disable(0)));
  drain();
  const auto recs = records();
  ASSERT_EQ(3u, recs.size()) << "one per PPDU";
  for (const auto& r : recs) {
    ASSERT_EQ(344u + 2 * 208u, r.len);
    EXPECT_EQ(4u, r.flags) << "a host frame";
    const uint32_t e0 = le32(r.payload, 344), e1 = le32(r.payload, 344 + 208);
    EXPECT_EQ(134u, e0 >> 16 & 0x3ff) << "the PPDU's status";
    EXPECT_EQ(r.tag, le32(r.payload, 344 + 4) & 0xffff) << "the command's tag";
    EXPECT_EQ(123u, e1 >> 16 & 0x3ff) << "the command's end";
    EXPECT_EQ(r.tag, le32(r.payload, 344 + 208 + 4) & 0xffff);
  }
  EXPECT_NE(recs[0].tag, recs[1].tag);
  EXPECT_EQ(1u, Send(0x620, ToSta(8200, 0)).size());
  drain();
  EXPECT_TRUE(records().empty()) << "disabled";
  EXPECT_EQ(0, sim::fatal_count());
}

// The host's packet log of posted PPDUs: with the event bitmap's bit 5
// (packet-info mask 0x206: posted PPDUs 0x2 and transmit status 0x4) every
// posted data PPDU comes as a record of type 1, the PPDU descriptor, tagged
// with its command's tag, beside its transmit status (type 2, same tag). In
// the descriptor: the command at byte 8 with the tag in word 0 bits 0-15
// and the TID in word 2 bits 16-20; the software area at byte 68 starts
// with the tag, and its words give the TID's window size (64 from the
// agreement) in bits 16-23 of the limits word, the TID flag word with
// block-ack aggregation (bit 2) and the pdev's PPDU count, one more per PPDU.
// The scheduler's history records come too (mask 0x400).
TEST_F(TxBlockAck, PostedPpdusReachTheHostPacketLog) {
  std::map<uint32_t, std::vector<wmi_host::PktInfoRecord>> by_type;
  auto collect = [&] {
    for (auto& r : PktInfo()) by_type[r.type].push_back(std::move(r));
  };
  auto le32 = Le32;
  Send(0x700, ToSta(9000, 0));
  const auto reqs = Requests();
  ASSERT_EQ(1u, reqs.count(0));
  Accept(reqs.at(0));
  EXPECT_EQ(1u, Completions().size());
  ASSERT_TRUE(wmi->send(wmi_host::build_pdev_pktlog_enable(0, 0x20, 1)));
  drain();
  collect();
  by_type.clear();
  constexpr uint16_t kCount = 3;
  for (uint16_t i = 0; i < kCount; ++i) EXPECT_EQ(1u, Send((uint16_t)(0x710 + i), ToSta((uint16_t)(9100 + i), 0)).size());
  ASSERT_TRUE(wmi->send(wmi_host::build_pdev_pktlog_disable(0)));
  drain();
  collect();
  const auto& posted = by_type[1];
  const auto& status = by_type[2];
  ASSERT_EQ(kCount, posted.size()) << "one per posted PPDU";
  ASSERT_EQ(kCount, status.size()) << "transmit status under mask 0x4";
  constexpr size_t kCmd = 8, kSw = 68, kSwWords = kSw + 4;
  for (uint32_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const auto& r = posted[i];
    ASSERT_GE(r.payload.size(), 128u) << "the descriptor up to its TLV area at least";
    EXPECT_EQ(4u, r.flags) << "a host frame";
    EXPECT_EQ(status[i].tag, r.tag) << "the same command as the status";
    EXPECT_EQ(r.tag, le32(r.payload, kCmd) & 0xffff) << "command word 0 carries the tag";
    EXPECT_EQ(0u, le32(r.payload, kCmd + 8) >> 16 & 0x1f) << "TID 0 in command word 2";
    EXPECT_EQ(r.tag, (uint32_t)(r.payload[kSw] | r.payload[kSw + 1] << 8)) << "the software area starts with the tag";
    const uint32_t limits = le32(r.payload, kSwWords + 4 * 4);
    EXPECT_EQ(64u, limits >> 16 & 0xff) << "the TID's window size";
    EXPECT_TRUE(le32(r.payload, kSwWords + 4 * 6) & 0x4) << "block-ack aggregation in the TID flag word";
    if (i > 0) {
      EXPECT_EQ(le32(posted[i - 1].payload, kSwWords + 4 * 7) + 1, le32(r.payload, kSwWords + 4 * 7));
    }
  }
  // The scheduler's history records come along as type-10 records (mask
  // 0x400) of 32 bytes and the 8-byte time stamp: a run (operation 2) and a
  // done (3) per PPDU, their event counters rising.
  uint32_t runs = 0, dones = 0, last_seq = 0;
  for (const auto& r : by_type[10]) {
    if (r.len != 40) continue;
    const uint32_t seq = le32(r.payload, 0), op = le32(r.payload, 4);
    if (op != 2 && op != 3) continue;
    EXPECT_LT(last_seq, seq);
    last_seq = seq;
    (op == 2 ? runs : dones) += 1;
  }
  EXPECT_EQ(kCount, runs);
  EXPECT_EQ(kCount, dones);
  by_type.clear();
  EXPECT_EQ(1u, Send(0x720, ToSta(9200, 0)).size());
  drain();
  collect();
  EXPECT_TRUE(by_type.empty()) << "disabled";
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
