// Fuzz target of what the firmware receives from the air: any 802.11 frame
// (management frames of every subtype, action frames, control frames, data
// with EAPOL, WAI or other payloads, from an authorised station, from a
// station still in its key exchange or from a transmitter the device does
// not know) put on the air of MAC 0 through the MAC model's receive, as the
// MAC writes it: the status record with the attention bits the frame's
// header gives, the address-search entry of its transmitter (address 2) as
// the MAC finds it, into the firmware's ring or the host's. The firmware's
// receive passes, data receive and HTT take each frame as they do on the
// device, and the host takes what they indicate and gives the buffers back.
//
// The firmware boots through the process entry on threads of its own, as
// wlan-sim runs it (the mission start to the WMI ready event and HTT's
// receive ring), with an access point's vdev and a station vdev; two
// stations of the access point are associated, the first authorised, the
// second not (its key exchange not done: EAPOL is what it may send).
// Input: records of
//   byte 0      bit 0: the other ring than the frame's own (data goes to the
//               host's ring 2, every other frame to the firmware's ring 1);
//               bit 1: an FCS error; bit 2: the MAC decrypted it; bits 3-7:
//               the clock advances that many milliseconds first
//   bytes 1-2   the frame's length (little-endian, cut to 1600 and to the
//               input's rest)
//   bytes       the frame, from its frame control on
// Every record ends with the firmware idle; no input may end in a fatal
// error of the firmware (fuzz_fatal.h) or a sanitizer finding. After every
// input the host deletes the stations and the vdevs, and the next input
// starts on them made anew; the firmware restarts first when that teardown
// leaves it other than the boot did (fuzz_wlan_sim_boot.h), so that a saved
// input fails again alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apps/wlan-sim/wlan_sim_flow.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wlan_sim_boot.h"
#include "core/sim_intr.h"
#include "htt/htt_host.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_ast.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_sched.h"
#include "buf/buf_pool.h"
#include "ieee80211/air_peer.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace {

namespace air = host::air;
host::wmi::WmiBringup* g_w;
uint8_t g_ep;
uint32_t g_host_idx;  // the host's write index into its receive ring
constexpr uint32_t kHostRing = 512;  // the ring wlan-sim's HTT step configures
constexpr size_t kMaxFrame = 1600;
// The address-search index the status record names when the MAC found no
// entry for the transmitter (the field's 11 bits all set).
constexpr uint32_t kNoEntry = 0x7ff;
const air::Addr kAp = {0x02, 0x0f, 0, 0, 0x31, 0}, kStaVdev = {0x02, 0x0f, 0, 0, 0x31, 1},
                kSta = {0x02, 0x0f, 0, 0, 0x31, 2}, kStaKeying = {0x02, 0x0f, 0, 0, 0x31, 3};

// The station's creation and association sent; the caller waits for the
// confirmation.
void associate(const air::Addr& sta, uint32_t aid, uint32_t flags) {
  wmi_host::PeerAssoc a;
  std::memcpy(a.mac, sta.data(), 6);
  a.aid = aid;
  a.flags = flags;
  a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
  if (!g_w->send(wmi_host::build_peer_create(0, sta.data(), wmi_host::kPeerSta)) ||
      !g_w->send(wmi_host::build_peer_assoc(a)))
    std::abort();
}

// The vdevs and stations on a firmware just started (the boot or a restart).
void setup() {
  g_ep = g_w->endpoint_of(0x300);
  if (g_ep == 0xff || !wlan_sim::detail::g_htt_host_idx) std::abort();
  std::memcpy(&g_host_idx, g_w->ce().virt(wlan_sim::detail::g_htt_host_idx), 4);
  if (!g_w->send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, kAp.data())) ||
      !g_w->send(wmi_host::build_vdev_create(1, wmi_host::kVdevSta, 0, kStaVdev.data())))
    std::abort();
  associate(kSta, 1, 0x1 | 0x1000);  // authorised, HT
  associate(kStaKeying, 2, 0x1000);  // HT, not yet authorised
  for (int i = 0; i < 2; ++i)
    if (!g_w->wait_event(wmi_host::WMI_PEER_ASSOC_CONF_EVENTID)) std::abort();
  (void)g_w->take_events();
  sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  fuzz_fatal_check("setup");
}

// The firmware and the host's ends run until idle; the host takes HTT's
// messages, gives back a buffer per MSDU it was told of, and drops the
// WMI events, the packet log and the MAC's log of what it sent.
void settle() {
  for (int i = 0; i < 3; ++i) {
    g_w->pump();
    uint32_t msdus = 0;
    bool got = false;
    while (auto m = g_w->htc().take(g_ep)) {
      got = true;
      if (auto ind = htt_host::parse_rx_ind(m->payload)) msdus += (uint32_t)ind->msdus.size();
    }
    if (msdus) {
      g_host_idx = (g_host_idx + msdus) % kHostRing;
      std::memcpy(g_w->ce().virt(wlan_sim::detail::g_htt_host_idx), &g_host_idx, 4);
    }
    (void)g_w->take_events();
    if (!got) break;
  }
  // What the host keeps for a reader: dropped, so that a long input's
  // memory stays flat.
  (void)g_w->take_pktlog();
}

// The stations and the vdevs deleted as the host does, each confirmed;
// false when a step fails or the MAC still finds a station.
bool teardown() {
  for (const air::Addr* sta : {&kSta, &kStaKeying})
    if (!g_w->send(wmi_host::build_peer_delete(0, sta->data()))) return false;
  for (uint32_t vdev : {0u, 1u})
    if (!g_w->send(wmi_host::build_vdev_delete(vdev))) return false;
  for (uint32_t id : {wmi_host::WMI_PEER_DELETE_RESP_EVENTID, wmi_host::WMI_PEER_DELETE_RESP_EVENTID,
                      wmi_host::WMI_VDEV_DELETE_RESP_EVENTID, wmi_host::WMI_VDEV_DELETE_RESP_EVENTID})
    if (!g_w->wait_event(id)) return false;
  settle();
  fuzz_fatal_check("teardown");
  for (const air::Addr* sta : {&kSta, &kStaKeying})
    if (sim::hw::mac::ast::lookup(0, sta->data()).found) return false;
  return true;
}

// What a frame can leave behind beyond the stations and vdevs: network
// buffers not back in the pool or its consumers' rings.
fuzz_wlan_sim::State state() {
  fuzz_wlan_sim::State s;
  const buf_pool_ctxt* p = g_buf_pool_ctxt;
  if (!p) return s;
  s.push_back((uint64_t)(int64_t)p->free_count);
  for (const buf_pool_intf& i : p->intf) s.push_back((uint64_t)(uint16_t)i.posted << 16 | (uint16_t)i.outstanding);
  return s;
}

fuzz_wlan_sim::State g_base;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_w = &fuzz_wlan_sim::boot_flow("fuzz_air_rx");
  g_base = state();
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t off = 0;
  while (off + 3 <= size) {
    const uint8_t ctl = data[off];
    size_t len = (size_t)(data[off + 1] | data[off + 2] << 8) % (kMaxFrame + 1);
    off += 3;
    if (len > size - off) len = size - off;
    const std::vector<uint8_t> frame(data + off, data + off + len);
    off += len;
    if (ctl >> 3) sim::clock_advance_us(1000ull * (ctl >> 3));
    sim::hw::mac::RxMsdu m = air::describe(frame);
    const bool is_data = !frame.empty() && ((frame[0] >> 2) & 3) == 2;
    m.ring = (is_data != ((ctl & 1) != 0)) ? 2 : 1;
    if (ctl & 2) m.attn |= air::kAttnFcsErr;
    m.encrypted = (ctl & 4) != 0;
    m.peer_idx = kNoEntry;
    if (frame.size() >= 16) {
      const sim::hw::mac::ast::Lookup l = sim::hw::mac::ast::lookup(0, frame.data() + 10);
      if (l.found) m.peer_idx = l.index;
    }
    if (!frame.empty()) {
      (void)sim::hw::mac::rx_receive(0, m, frame.data(), (uint32_t)frame.size());
      sim::wait_idle();
    }
    settle();
    fuzz_fatal_check("frame");
  }
  g_w = &fuzz_wlan_sim::reset("fuzz_air_rx", teardown, state, g_base);
  setup();
  return 0;
}
