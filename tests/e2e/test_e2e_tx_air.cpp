// Host frames on the air, end to end: an access point's vdev and an
// associated HT QoS station made over WMI, Ethernet frames of the host-side
// builders in host memory (the HTT descriptor carries their buffer
// address), sent through HTT. The MAC model's scheduler consumes the
// commands the transmit path posts and keeps each PPDU's MPDUs as they went
// on the air; the host-side 802.11 decoder reads them.
#include <cstring>
#include <string>

#include "core/sim_mem.h"
#include "e2e_data_path.h"
#include "host/htt/htt_tx_frames.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "htt/htt_host.h"
#include "hw/sim_mac_sched.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;
namespace txf = htt_host::txf;
namespace sched = sim::hw::mac::sched;

const txf::Mac kSta = DataPathE2E::kStation;
const txf::Mac kBridged = {0x02, 0x44, 0x00, 0x00, 0x00, 0x07};  // a source behind the access point
constexpr uint8_t kPktEthernet = 2;
// Host memory of the frames the host sends: an address no other program's
// block uses (the blocks of earlier tests of the process stay in place).
constexpr uint64_t kHostFramesPhys = 0x64000000;
constexpr uint32_t kSlot = 0x800;

class TxAir : public DataPathE2E {
 protected:
  void Prepare() override {
    DataPathE2E::Prepare();
    host_mem = sim::mem_block("e2e.tx_air.frames", 64 * kSlot, kHostFramesPhys);
    ASSERT_EQ(kHostFramesPhys, host_mem.phys);
    ASSERT_EQ(host_mem.virt, sim::mem_phys_to_virt(kHostFramesPhys)) << "no other block at the frames' address";
    sched::clear_ppdus(0);
  }
  // Puts frame `f` in host memory slot `slot` and sends it as MSDU `id`
  // (its first 96 bytes in the message, as a host puts the headers there);
  // returns the ids the host was told were sent.
  std::vector<uint16_t> Send(uint16_t id, uint32_t slot, const hh::Bytes& f) {
    std::memcpy(reinterpret_cast<void*>(host_mem.virt + (uintptr_t)slot * kSlot), f.data(), f.size());
    hh::TxDesc d;
    d.pkt_type = kPktEthernet;
    d.msdu_id = id;
    d.buf_addr = (uint32_t)(kHostFramesPhys + (uint64_t)slot * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + (long)std::min<size_t>(96, f.size()));
    EXPECT_TRUE(wmi->htc().send(ep, hh::with_tx_tail(hh::build_tx(d))));
    std::vector<uint16_t> out;
    for (const hh::Bytes& m : t2h())
      if (auto c = hh::parse_tx_compl(m))
        for (uint16_t i : c->ids) out.push_back(i);
    return out;
  }
  static hh::Bytes ToSta(uint16_t tag) {
    return txf::eth2(kSta, kBridged, txf::kIpv4, txf::ipv4(txf::kUdp, 0, tag, 80, 0, 400));
  }
  // The MPDUs on the air so far, of every PPDU in order.
  static std::vector<sched::Mpdu> Air() {
    std::vector<sched::Mpdu> air;
    for (const sched::Ppdu& pp : sched::ppdus(0))
      for (const sched::Mpdu& m : pp.mpdus) air.push_back(m);
    return air;
  }
  // The decoded frames on the air of one type and subtype.
  static std::vector<ieee80211::Frame> OnAir(ieee80211::Type type, uint8_t subtype) {
    std::vector<ieee80211::Frame> out;
    for (const sched::Mpdu& m : Air())
      if (auto f = ieee80211::decode(m.frame); f && f->is(type, subtype)) out.push_back(*f);
    return out;
  }
  static ieee80211::Mac M(const txf::Mac& m) {
    ieee80211::Mac r;
    std::memcpy(r.data(), m.data(), 6);
    return r;
  }

  sim::MemBlock host_mem{};
};

// The first frame to the HT station's TID starts a block-ack agreement:
// the device sends an ADDBA request (dialog token 1, parameter set TID << 2
// | buffer size 64 << 6 | immediate policy 2, without the A-MSDU bit: the
// associated peer's flag word has bit 7 and not bit 8, which turns the
// vdev's A-MSDU off; time-out 0, starting sequence 0) and the TID waits for
// the answer. The station does
// not answer: after the response time-out (100 ms) the TID goes on without
// an agreement and each host frame reaches the air as QoS data from the
// access point to the station: from the DS, receiver the station,
// transmitter the BSSID, address 3 the frame's source, QoS control of TID 0
// (best effort), sequence numbers counting up from 0 on the TID, the
// Ethernet II frame carried as LLC/SNAP with its type and then its payload.
TEST_F(TxAir, HostFramesGoOnTheAirWithTheirHeadersAndSequenceNumbers) {
  constexpr uint16_t kCount = 6;
  std::vector<hh::Bytes> sent;
  std::vector<uint16_t> done;
  for (uint16_t i = 0; i < kCount; ++i) {
    sent.push_back(ToSta((uint16_t)(4000 + i)));
    for (uint16_t id : Send((uint16_t)(0x100 + i), i, sent.back())) done.push_back(id);
  }
  EXPECT_TRUE(done.empty()) << "held while the agreement is negotiated";
  EXPECT_TRUE(OnAir(ieee80211::Type::Data, ieee80211::kSubQosData).empty());
  const auto actions = OnAir(ieee80211::Type::Mgmt, ieee80211::kSubAction);
  ASSERT_EQ(1u, actions.size()) << "the ADDBA request went on the air";
  const ieee80211::Frame* rf = &actions[0];
  ASSERT_EQ(3u, rf->addrs.size());
  EXPECT_EQ(M(kSta), rf->addrs[0]);
  EXPECT_EQ(M(kVdevMac), rf->addrs[1]);
  EXPECT_EQ(M(kVdevMac), rf->addrs[2]);
  EXPECT_EQ((hh::Bytes{3, 0, 1, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00}), rf->body);
  sim::clock_advance_us(100 * 1000);
  for (const hh::Bytes& m : t2h())
    if (auto c = hh::parse_tx_compl(m))
      for (uint16_t i : c->ids) done.push_back(i);
  std::vector<uint16_t> want;
  for (uint16_t i = 0; i < kCount; ++i) want.push_back((uint16_t)(0x100 + i));
  EXPECT_EQ(want, done);
  std::vector<sched::Mpdu> air;
  for (const sched::Mpdu& m : Air())
    if (auto f = ieee80211::decode(m.frame); f && f->type == ieee80211::Type::Data) air.push_back(m);
  ASSERT_EQ(kCount, air.size());
  for (uint16_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    std::string err;
    const auto f = ieee80211::decode(air[i].frame, &err);
    ASSERT_TRUE(f.has_value()) << err;
    EXPECT_TRUE(f->is(ieee80211::Type::Data, ieee80211::kSubQosData));
    EXPECT_TRUE(f->from_ds);
    EXPECT_FALSE(f->to_ds);
    EXPECT_FALSE(f->protected_frame);
    ASSERT_EQ(3u, f->addrs.size());
    EXPECT_EQ(M(kSta), f->addrs[0]);
    EXPECT_EQ(M(kVdevMac), f->addrs[1]);
    EXPECT_EQ(M(kBridged), f->addrs[2]);
    EXPECT_EQ((uint16_t)(i << 4), f->seq_ctrl) << "sequence number " << i << ", fragment 0";
    ASSERT_TRUE(f->qos_ctrl.has_value());
    EXPECT_EQ(0u, *f->qos_ctrl & 0xf);
    // LLC/SNAP (AA AA 03 00 00 00), the type 08 00, then the IPv4 packet.
    const hh::Bytes& eth = sent[i];
    ASSERT_GE(f->body.size(), 8 + eth.size() - 14);
    const hh::Bytes snap = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
    EXPECT_EQ(snap, hh::Bytes(f->body.begin(), f->body.begin() + 8));
    EXPECT_EQ(hh::Bytes(eth.begin() + 14, eth.end()),
              hh::Bytes(f->body.begin() + 8, f->body.begin() + 8 + (long)(eth.size() - 14)));
  }
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// A MAC that takes nothing from its command ring: the frames posted to the
// best-effort queue (class 1, hardware queue 9) stay there, and the queue's watchdog (armed at each post)
// trips: its handler samples the pause history, runs the hang check on the
// ring and logs it. Nothing is completed while the ring is withheld.
TEST_F(TxAir, WithheldRingTripsTheQueueWatchdog) {
  sim::diag_clear();
  std::vector<uint16_t> done;
  for (uint16_t i = 0; i < 3; ++i)
    for (uint16_t id : Send((uint16_t)(0x200 + i), i, ToSta((uint16_t)(4100 + i)))) done.push_back(id);
  ASSERT_EQ(1u, OnAir(ieee80211::Type::Mgmt, ieee80211::kSubAction).size()) << "the ADDBA request went";
  sched::clear_ppdus(0);
  sched::withhold(0, true);
  // The block-ack request goes unanswered (100 ms), then the frames are posted.
  sim::clock_advance_us(100 * 1000);
  t2h();
  EXPECT_FALSE(sim::diag_contains("tx_send_txq_watchdog_hdlr"));
  sim::clock_advance_us(1000 * 1000);
  for (const hh::Bytes& m : t2h())
    if (auto c = hh::parse_tx_compl(m))
      for (uint16_t i : c->ids) done.push_back(i);
  EXPECT_TRUE(sim::diag_contains("tx_send_txq_watchdog_hdlr: queue 9 "));
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(sched::ppdus(0).empty());
  sched::withhold(0, false);
  EXPECT_EQ(0, sim::fatal_count());
}

// Rate control learns from the air through the completion: each data
// PPDU's status reaches the rate update (the completion's rate hook), which
// moves the station's packet-error rate at the rate it was sent and, when
// the station stops acknowledging, lowers the ceiling and with it the
// schedule's rate; acknowledged PPDUs leave a low PER at the rate used.
TEST_F(TxAir, CompletionsTeachRateControl) {
  wlan_peer* p = wlan_vdev_find_peer(g_wlan_dev->vdevs[0], kSta.data());
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->wal);
  const rate_node* node = static_cast<const rate_node*>(p->rc_node);
  ASSERT_TRUE(node && node->rc);
  const rc_sched& sch = p->wal->rc_sched_active;
  ASSERT_GE(sch.count, 1);
  // The agreement's request goes unanswered: then the frames flow.
  uint16_t id = 0x300;
  uint32_t slot = 0;
  auto send = [&](uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++id, slot = (slot + 1) % 64) Send(id, slot, ToSta(id));
  };
  send(1);
  sim::clock_advance_us(100 * 1000);
  t2h();
  const size_t before = sched::ppdus(0).size();
  const rc_state learned = node->rc->state;
  send(8);
  ASSERT_GT(sched::ppdus(0).size(), before) << "data PPDUs went on the air";
  EXPECT_NE(0, memcmp(&learned, &node->rc->state, sizeof learned)) << "the completions reached the update";
  const uint8_t good = sch.rix[0];
  ASSERT_LT(good, RC_RATES);
  EXPECT_LT(node->rc->state.per[good], 50) << "acknowledged PPDUs keep a low PER at the rate used";

  // The station goes deaf: every PPDU fails, the PER at the rate in use
  // rises and the schedule falls to slower rates.
  sched::drop_ppdus(0, ~0ull);
  const uint32_t kbps_before = whal_rate_table.info[good].kbps;
  for (int round = 0; round < 12 && whal_rate_table.info[sch.rix[0]].kbps >= kbps_before; ++round) {
    send(4);
    sim::clock_advance_us(20 * 1000);
    t2h();
  }
  EXPECT_LT(whal_rate_table.info[sch.rix[0]].kbps, kbps_before) << "rix " << +good << " -> " << +sch.rix[0];
  EXPECT_GE(node->rc->state.per[good], 50);
  sched::clear_status(0);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
