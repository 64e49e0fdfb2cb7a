// The steps that bring the whole process to a ready data path, without a
// test framework: the end-to-end fixtures (e2e_fixture.h, e2e_data_path.h,
// e2e_rx_station.h) assert on them, the end-to-end benchmark
// (bench/bench_e2e.cpp) runs them once. Each returns "" or the failed step.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "halphy/halphy_api.h"
#include "htt/htt_host.h"
#include "platform/plat_main.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e::steps {

using Mac6 = std::array<uint8_t, 6>;

// The process as the end-to-end flows run it: the virtual clock, fatal
// errors recorded instead of ending the process, and both phys of the
// two-MAC versions (the product attaches one; these flows drive both MACs).
inline void process_mode() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  halphy_test_phy_count = 2;
}

// Starts the firmware's process entry and waits until its host control
// service is up.
inline std::string start_firmware() {
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(0x45, 0)) return "host control service not registered";
  return "";
}

// Lets the firmware run over `rounds` pumps and drops what HTT (endpoint
// `ep`) sent.
inline void drain(host::wmi::WmiBringup& wmi, uint8_t ep, int rounds = 4) {
  for (int i = 0; i < rounds; ++i) {
    wmi.pump();
    while (wmi.htc().take(ep)) {
    }
  }
}

// Creates vdev `id` with a WMI vdev create (address 02:03:7f:00:00:10 + id):
// its lower-MAC record is what the data path looks up. What the create
// sends on HTT endpoint `ep` is taken away.
inline std::string create_vdev(host::wmi::WmiBringup& wmi, uint8_t ep, uint32_t id, uint32_t host_type) {
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x10 + id)};
  if (!wmi.send(wmi_host::build_vdev_create(id, host_type, 0, mac))) return "vdev create not sent";
  drain(wmi, ep);
  (void)wmi.take_events();
  if (!wal_soc_get_vdev_by_id(id)) return "no lower-MAC vdev " + std::to_string(id);
  return "";
}

// The host's receive ring as set up by host_rx_ring.
struct RxRing {
  uint64_t ring = 0, idx = 0;  // host addresses of the ring and of its write index
  uint32_t len = 0, buf_size = 0;
  std::vector<uint64_t> bufs;  // the buffer of each entry
};

// The host's receive ring of `len` entries, `posted` of them posted:
// buffers of host memory (the host reads what the MAC wrote there) or,
// without `host_buffers`, the fixed addresses 0x40000000 + 0x1000 * i.
// What HTT answers is taken away.
inline std::string host_rx_ring(host::wmi::WmiBringup& wmi, uint8_t ep, uint32_t len, uint32_t posted,
                                bool host_buffers, uint32_t buf_size, RxRing* out = nullptr) {
  auto& ce = wmi.ce();
  RxRing r;
  r.ring = ce.alloc(len * 8);
  r.idx = ce.alloc(64);
  r.len = len;
  r.buf_size = buf_size;
  if (!r.ring || !r.idx) return "no host memory for the receive ring";
  for (uint32_t i = 0; i < len; ++i) {
    const uint64_t a = host_buffers ? ce.alloc(buf_size) : 0x40000000ull + 0x1000ull * i;
    if (!a) return "no host memory for receive buffer " + std::to_string(i);
    memcpy(ce.virt(r.ring) + 8 * i, &a, 8);
    r.bufs.push_back(a);
  }
  memcpy(ce.virt(r.idx), &posted, 4);
  htt_host::RingCfg c;
  c.idx_addr = r.idx;
  c.ring_addr = r.ring;
  c.ring_len = len;
  c.buf_size = buf_size;
  c.enables = 0x3ff;
  if (!wmi.htc().send(ep, htt_host::build_ring_cfg(c))) return "receive ring configuration not sent";
  drain(wmi, ep);
  if (out) *out = std::move(r);
  return "";
}

// Peer `mac` of vdev 0 created over WMI with `peer_type`; its id, which the
// host learns from HTT's peer map, goes to `id`.
inline std::string create_peer_learn_id(host::wmi::WmiBringup& wmi, uint8_t ep, const Mac6& mac, uint32_t peer_type,
                                        uint16_t& id) {
  if (!wmi.send(wmi_host::build_peer_create(0, mac.data(), peer_type))) return "peer create not sent";
  id = 0;
  for (int round = 0; round < 8 && !id; ++round) {
    wmi.pump();
    while (auto r = wmi.htc().take(ep))
      if (r->payload.size() >= 10 && r->payload[0] == 3 && memcmp(&r->payload[4], mac.data(), 6) == 0)
        id = (uint16_t)(r->payload[2] | r->payload[3] << 8);
  }
  if (!id) return "no peer map for the created peer";
  return "";
}

// Station `mac` of vdev 0 associated with `flags` (bit 0 authorised, 1 QoS,
// 12 HT), association id 1, one stream, the legacy rates and HT MCS 0-7;
// waits for the firmware's association confirmation. The phy mode is the
// one of an HT station on the 2.4 GHz channel the vdev starts on,
// 11NG_HT20 (5); without HT it stays 0.
inline std::string associate_station(host::wmi::WmiBringup& wmi, const Mac6& mac, uint32_t flags) {
  constexpr uint32_t kFlagHt = 1u << 12, kPhyMode11ngHt20 = 5;
  wmi_host::PeerAssoc a;
  a.vdev = 0;
  memcpy(a.mac, mac.data(), 6);
  a.aid = 1;
  a.flags = flags;
  if (flags & kFlagHt) a.phy_mode = kPhyMode11ngHt20;
  a.nss = 1;
  a.legacy_rates = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
  a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
  if (!wmi.send(wmi_host::build_peer_assoc(a))) return "peer association not sent";
  if (!wmi.wait_event(wmi_host::WMI_PEER_ASSOC_CONF_EVENTID)) return "no association confirmation";
  return "";
}

// Vdev 0 started on channel 1 (2412 MHz).
inline std::string start_vdev(host::wmi::WmiBringup& wmi) {
  wmi_host::VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  if (!wmi.send(wmi_host::build_vdev_start(0, s))) return "vdev start not sent";
  return "";
}

}  // namespace e2e::steps
