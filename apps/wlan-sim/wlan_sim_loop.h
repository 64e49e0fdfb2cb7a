// wlan-sim's data loop, run by the access point's peer steps after the
// association: the QoS station becomes the peer station model of the air
// (sim/hw/sim_peer.h), which answers as an 802.11 station does (ACKs,
// BlockAcks from its own window, its ADDBA response), with block-ack
// agreements made over the air both ways (the device's ADDBA request
// answered by the peer, the peer's answered by the device). 64 Ethernet frames go
// host -> air -> peer through HTT, the transmit path and the MAC, and the
// peer delivers them; 64 MSDUs of the peer go peer -> air -> host through
// the MAC's receive, the receive path and HTT, in batches of 12 that the
// host takes before the next (a larger batch lets the device reuse its
// indicated host buffers before the host read them). One summary line per
// direction: MSDUs, MPDUs, PPDUs, mean MPDUs per A-MPDU, retries and the
// rate reached. The host hands its frames over in batches of 32 (their
// HTC frames written in one go, as a host driver writes its descriptors
// and then the engine's write index once): HTT is connected without credit
// flow, so the host needs no HTC credit for them and the target reports
// none.
#pragma once
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "host/htt/htt_tx_frames.h"
#include "htt/htt_host.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"

namespace wlan_sim {

inline std::string loop_mean(uint64_t mpdus, uint64_t ampdus) {
  if (!ampdus) return "0.0";
  char b[32];
  snprintf(b, sizeof b, "%.1f", (double)mpdus / (double)ampdus);
  return b;
}

// "" or the failed step.
inline std::string run_loop_steps(host::wmi::WmiBringup& w, uint8_t vdev, const uint8_t ap_mac[6],
                                  const uint8_t sta_mac[6], const std::function<void(const std::string&)>& say) {
  namespace hh = htt_host;
  namespace txf = htt_host::txf;
  namespace sched = sim::hw::mac::sched;
  namespace peer_sta = sim::hw::peer;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return "";
  constexpr uint64_t kFramesPhys = 0x62000000;  // the host's transmit buffers of the loop
  constexpr uint32_t kSlot = 0x800, kMsdus = 64, kPeerBatch = 12;
  constexpr uint16_t kFirstId = 0x100;
  constexpr uint32_t kPeerKbps = 24000;  // the peer model sends legacy OFDM PPDUs at 24 Mb/s
  const sim::MemBlock mem = sim::mem_block("wlan-sim.loop_frames", kMsdus * kSlot, kFramesPhys);
  if (mem.phys != kFramesPhys) return "loop: no host memory for the transmit buffers";
  peer_sta::attach(0, sta_mac, ap_mac);
  struct Detach {
    ~Detach() { sim::hw::peer::detach(0); }
  } detach;
  const size_t air_before = sched::ppdus(0).size();

  // ---- host -> air -> peer ----
  txf::Mac da, sa = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};  // a host behind the access point
  std::memcpy(da.data(), sta_mac, 6);
  std::vector<hh::Bytes> sent;
  std::vector<uint16_t> done;
  auto collect = [&](uint64_t advance_us) {
    if (advance_us) sim::clock_advance_us(advance_us);
    sim::wait_idle();
    for (int round = 0; round < 6; ++round) {
      w.pump();
      while (auto r = w.htc().take(ep))
        if (auto c = hh::parse_tx_compl(r->payload)) done.insert(done.end(), c->ids.begin(), c->ids.end());
    }
  };
  constexpr uint32_t kHttPipe = 4, kHostBatch = 32;  // HTT's host-to-target pipe; frames handed over at once
  std::vector<hh::Bytes> batch;
  for (uint32_t i = 0; i < kMsdus; ++i) {
    sent.push_back(txf::eth2(da, sa, txf::kIpv4, txf::ipv4(txf::kUdp, 0, (uint16_t)(6000 + i), 9, 0, 300)));
    const hh::Bytes& f = sent.back();
    std::memcpy(reinterpret_cast<void*>(mem.virt + (uintptr_t)i * kSlot), f.data(), f.size());
    hh::TxDesc d;
    d.vdev_id = vdev;
    d.pkt_type = 2;  // Ethernet
    d.msdu_id = (uint16_t)(kFirstId + i);
    d.buf_addr = (uint32_t)(kFramesPhys + (uint64_t)i * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + 96);
    batch.push_back(host::htc::htc_frame(ep, 0, hh::with_tx_tail(hh::build_tx(d))));
    if (batch.size() < kHostBatch && i + 1 < kMsdus) continue;
    if (!w.ce().send_many(kHttPipe, batch)) return "loop: HTT transmit batch not sent";
    batch.clear();
    collect(0);
  }
  for (int round = 0; round < 40 && done.size() < kMsdus; ++round) collect(5000);
  std::vector<uint16_t> want;
  for (uint32_t i = 0; i < kMsdus; ++i) want.push_back((uint16_t)(kFirstId + i));
  std::vector<uint16_t> got_ids = done;
  std::sort(got_ids.begin(), got_ids.end());
  if (got_ids != want) return "loop: not every host MSDU id completed exactly once";
  const std::vector<peer_sta::Bytes> delivered = peer_sta::delivered(0, 0);
  if (delivered.size() != kMsdus) return "loop: the peer delivered " + std::to_string(delivered.size()) + " MSDUs, not 64";
  for (uint32_t i = 0; i < kMsdus; ++i) {
    hh::Bytes b = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, sent[i][12], sent[i][13]};
    b.insert(b.end(), sent[i].begin() + 14, sent[i].end());
    if (delivered[i] != b) return "loop: the peer's MSDU " + std::to_string(i) + " is not what the host sent";
  }
  // The device's data PPDUs to the peer on the air log, decoded.
  uint64_t mpdus = 0, ppdus = 0, ampdus = 0, ampdu_mpdus = 0, retries = 0;
  const auto pp = sched::ppdus(0);
  for (size_t i = air_before; i < pp.size(); ++i) {
    if (pp[i].from_peer) continue;
    uint32_t data = 0;
    for (const sched::Mpdu& m : pp[i].mpdus) {
      const auto f = ieee80211::decode(m.frame);
      if (!f || f->type != ieee80211::Type::Data || f->addrs.empty() || std::memcmp(f->addrs[0].data(), sta_mac, 6) != 0)
        continue;
      ++data;
      if (f->retry) ++retries;
    }
    if (!data) continue;
    mpdus += data;
    ++ppdus;
    if (pp[i].mpdus.size() > 1) ++ampdus, ampdu_mpdus += data;
  }
  uint32_t kbps = 0;
  if (g_wlan_dev && g_wlan_dev->vdevs[vdev])
    if (wlan_peer* p = wlan_vdev_find_peer(g_wlan_dev->vdevs[vdev], sta_mac); p && p->wal)
      kbps = whal_rate_table.info[p->wal->rc_sched_active.rix[0]].kbps;
  say("-- loop host -> peer: " + std::to_string(kMsdus) + " MSDUs, " + std::to_string(mpdus) + " MPDUs, " +
      std::to_string(ppdus) + " PPDUs, " + loop_mean(ampdu_mpdus, ampdus) + " MPDUs per A-MPDU, " +
      std::to_string(retries) + " retries, rate " + std::to_string(kbps) + " kbit/s; " +
      (peer_sta::rx_tid(0, 0).agreement ? "under the agreement made over the air, " : "without an agreement, ") +
      "delivered in order, " + std::to_string(done.size()) + " completions");

  // ---- peer -> air -> host ----
  const peer_sta::Counters c0 = peer_sta::counters(0);
  uint32_t indicated = 0;
  // The MAC's receive interrupt reaches the firmware while the peer sends.
  sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  for (uint32_t first = 0; first < kMsdus; first += kPeerBatch) {
    std::vector<peer_sta::Bytes> msdus;
    for (uint32_t i = first; i < kMsdus && i < first + kPeerBatch; ++i) {
      // LLC/SNAP with the local experimental EtherType and 200 bytes naming the MSDU.
      peer_sta::Bytes m = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x88, 0xb5};
      m.insert(m.end(), 200, (uint8_t)(0x40 + i));
      msdus.push_back(m);
    }
    peer_sta::send(0, 0, msdus, ap_mac, sta_mac);
    sim::wait_idle();
    for (int round = 0; round < 4; ++round) {
      w.pump();
      while (auto r = w.htc().take(ep))
        if (auto ind = hh::parse_rx_ind(r->payload)) indicated += (uint32_t)ind->msdus.size();
    }
    sim::wait_idle();
  }
  sim::hw::mac::set_irq_handler(nullptr);
  const peer_sta::Counters c1 = peer_sta::counters(0);
  if (indicated != kMsdus) return "loop: the host was told of " + std::to_string(indicated) + " peer MSDUs, not 64";
  const uint64_t p_mpdus = c1.mpdus_sent - c0.mpdus_sent, p_ampdus = c1.ampdus_sent - c0.ampdus_sent;
  say("-- loop peer -> host: " + std::to_string(c1.msdus_sent - c0.msdus_sent) + " MSDUs, " + std::to_string(p_mpdus) +
      " MPDUs, " + std::to_string(c1.ppdus_sent - c0.ppdus_sent) + " PPDUs, " + loop_mean(p_mpdus, p_ampdus) +
      " MPDUs per A-MPDU, " + std::to_string(c1.retries_sent - c0.retries_sent) + " retries, rate " +
      std::to_string(kPeerKbps) + " kbit/s (the peer's fixed legacy rate); " +
      (peer_sta::tx_tid(0, 0).agreement ? "under the peer's agreement made over the air, " : "without an agreement, ") +
      std::to_string(indicated) +
      " MSDUs indicated to the host in batches of " + std::to_string(kPeerBatch));
  return "";
}

}  // namespace wlan_sim
