// wlan-sim's transmit step on the air: four Ethernet frames in host memory
// from the access point to its associated station, sent through HTT. The
// station's first frame starts a block-ack agreement (the ADDBA request goes
// out); the station does not answer, so after the response time-out the
// frames go out without one. The MAC model's air log is read back with the
// host-side 802.11 decoder: the ADDBA request, then data from the access
// point to the station (QoS data for a QoS station) with consecutive
// sequence numbers (--air writes the same MPDUs to its pcap).
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "host/htt/htt_tx_frames.h"
#include "htt/htt_host.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "wmi/wmi_bringup.h"

namespace wlan_sim {

inline std::string run_air_steps(host::wmi::WmiBringup& w, uint8_t vdev, const uint8_t ap_mac[6],
                                 const uint8_t sta_mac[6], const std::function<void(const std::string&)>& say) {
  namespace hh = htt_host;
  namespace txf = htt_host::txf;
  namespace sched = sim::hw::mac::sched;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return "";
  constexpr uint64_t kFramesPhys = 0x61000000;  // the host's transmit buffers
  constexpr uint32_t kSlot = 0x800, kFrames = 4;
  constexpr uint32_t kResponseTimeoutUs = 100 * 1000;  // the vdev's block-ack response time-out
  const sim::MemBlock mem = sim::mem_block("wlan-sim.tx_frames", kFrames * kSlot, kFramesPhys);
  if (mem.phys != kFramesPhys) return "air: no host memory for the transmit buffers";
  txf::Mac da, sa = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};  // a host behind the access point
  std::memcpy(da.data(), sta_mac, 6);
  size_t before = 0;
  for (uint32_t m = 0; m < 2; ++m)
    for (const sched::Ppdu& pp : sched::ppdus(m)) before += pp.mpdus.size();
  for (uint16_t i = 0; i < kFrames; ++i) {
    const hh::Bytes f = txf::eth2(da, sa, txf::kIpv4, txf::ipv4(txf::kUdp, 0, (uint16_t)(5000 + i), 9, 0, 200));
    std::memcpy(reinterpret_cast<void*>(mem.virt + (uintptr_t)i * kSlot), f.data(), f.size());
    hh::TxDesc d;
    d.vdev_id = vdev;
    d.pkt_type = 2;  // Ethernet
    d.msdu_id = (uint16_t)(0x40 + i);
    d.buf_addr = (uint32_t)(kFramesPhys + (uint64_t)i * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + 64);
    if (!w.htc().send(ep, hh::with_tx_tail(hh::build_tx(d)))) return "air: HTT transmit not sent";
  }
  say("-> HTT TX_FRM vdev " + std::to_string(vdev) + ": 4 Ethernet frames to the station (MSDU ids 64 to 67)");
  std::vector<uint16_t> done;
  for (int round = 0; round < 200 && done.size() < kFrames; ++round) {
    w.pump();
    if (round == 0) sim::clock_advance_us(kResponseTimeoutUs);
    while (auto r = w.htc().take(ep))
      if (auto c = hh::parse_tx_compl(r->payload)) done.insert(done.end(), c->ids.begin(), c->ids.end());
  }
  if (done != std::vector<uint16_t>{0x40, 0x41, 0x42, 0x43}) return "air: not every frame completed once, in order";
  std::string seqs;
  size_t n = 0, seen = 0, addba = 0;
  bool qos = true;
  for (uint32_t m = 0; m < 2; ++m)
    for (const sched::Ppdu& pp : sched::ppdus(m))
      for (const sched::Mpdu& mp : pp.mpdus) {
        if (seen++ < before) continue;
        const auto f = ieee80211::decode(mp.frame);
        // The block-ack agreement's ADDBA request to the station (a QoS
        // station's first frame starts one) goes before the data.
        if (f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubAction) && f->body.size() >= 2 &&
            f->body[0] == ieee80211::kCatBlockAck && f->body[1] == 0 && !f->addrs.empty() &&
            std::memcmp(f->addrs[0].data(), sta_mac, 6) == 0) {
          ++addba;
          continue;
        }
        if (!f || f->type != ieee80211::Type::Data || f->addrs.size() < 2 ||
            std::memcmp(f->addrs[0].data(), sta_mac, 6) != 0 || std::memcmp(f->addrs[1].data(), ap_mac, 6) != 0)
          return "air: an MPDU on the air is not data from the access point to the station";
        qos = qos && f->qos_ctrl.has_value();
        seqs += (n++ ? "," : " ") + std::to_string(f->seq_ctrl >> 4);
      }
  if (n != kFrames) return "air: " + std::to_string(n) + " MPDUs on the air, not 4";
  say(std::string("<- air: ") + (addba ? "an ADDBA request (unanswered), then " : "") + "4 " +
      (qos ? "QoS data" : "data") + " MPDUs to the station, sequence numbers" + seqs +
      "; HTT TX_COMPL_IND MSDU ids 64 to 67");
  return "";
}

}  // namespace wlan_sim
