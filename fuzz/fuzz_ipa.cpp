// Fuzz target of the IP-accelerator offload: the accelerator's HTT
// configuration (type 8) and operation requests (type 9), its transmit
// descriptors on the offload's pipe, and its ring contents and indices as
// the firmware fetches them (buffer ring entries, the producer index), with
// frames from an associated station on the air (the MAC receives them into
// the remote ring's buffers, the accelerator's among the host's) and the
// clock moving the retry and flush timers.
//
// The firmware boots through the process entry on threads of its own, as
// wlan-sim runs it (the mission start to the WMI ready event, the offload
// flag on); the host's accelerator peer (host/ipa) owns rings in host
// memory. An access point's associated station has used up the host's
// receive buffers, so the remote ring takes the accelerator's once it posts
// them. Input: records of
//   byte 0  bits 0-2: kind; bits 3-7: argument a
//   kind 0  a type-8 message: length byte (cut to 100), bytes; unless a & 1,
//           the address fields name the peer's own rings
//   kind 1  a type-9 message: length byte (cut to 24), bytes
//   kind 2  the peer's good configuration
//   kind 3  host memory the firmware reads: a selects the buffer ring entry
//           (a & 0xf + 16 * next byte) or, with a & 0x10, the producer index;
//           8 value bytes follow
//   kind 4  frames from the station: count byte (cut to 8), 2 body-length
//           bytes (cut to 1800); a & 1: one A-MSDU of count MSDUs, else
//           count frames; a & 2: group-addressed; a & 4: an FCS error
//   kind 5  a transmit descriptor: length byte (cut to 64), bytes
//   kind 6  the clock advances a x 500 microseconds
//   kind 7  the peer reaps both rings and posts a x 4 buffers
// Every record ends with the firmware idle; no input may end in a fatal
// error of the firmware (fuzz_fatal.h) or a sanitizer finding. After every
// input the host deletes the station and the vdevs and the accelerator's
// rings, and the next input starts on them made anew; the firmware restarts
// first when that teardown leaves it other than the boot did (an offload
// configured or suspended, buffers not back: fuzz_wlan_sim_boot.h), so that
// a saved input fails again alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "apps/wlan-sim/wlan_sim_flow.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wlan_sim_boot.h"
#include "ipa/ipa_peer.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_ast.h"
#include "ieee80211/air_peer.h"
#include "wal/core/wal_soc_dp.h"
#include "buf/buf_pool.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace {

host::wmi::WmiBringup* g_w;
std::unique_ptr<host::ipa::IpaPeer> g_peer;
uint8_t g_ep;
host::air::Peer g_sta;
uint16_t g_sn;
const host::air::Addr kAp = {0x02, 0x0f, 0, 0, 0x30, 0}, kSta = {0x02, 0x0f, 0, 0, 0x30, 2};

// The vdevs, the station and the accelerator's rings on a firmware just
// started (the boot or a restart).
void setup() {
  g_ep = g_w->endpoint_of(0x300);
  // The vdevs the descriptors and frames name, created as the host does.
  const uint8_t sta_mac[6] = {0x02, 0x0f, 0, 0, 0x30, 1};
  if (!g_w->send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, kAp.data())) ||
      !g_w->send(wmi_host::build_vdev_create(1, wmi_host::kVdevSta, 0, sta_mac)))
    std::abort();
  // A station of the access point, associated, that sends from the air.
  wmi_host::PeerAssoc a;
  std::memcpy(a.mac, kSta.data(), 6);
  a.flags = 0x1 | 0x1000;
  a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
  if (!g_w->send(wmi_host::build_peer_create(0, kSta.data(), wmi_host::kPeerSta)) ||
      !g_w->send(wmi_host::build_peer_assoc(a)) || !g_w->wait_event(wmi_host::WMI_PEER_ASSOC_CONF_EVENTID))
    std::abort();
  (void)g_w->take_events();
  const auto l = sim::hw::mac::ast::lookup(0, kSta.data());
  if (!l.found) std::abort();
  g_sta = host::air::Peer{};
  g_sn = 0;
  g_sta.ast_index = l.index;
  sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  // The station uses up the host's receive buffers (the host posts no
  // more), so that the remote ring's entries wait for the accelerator's:
  // bursts of frames, each taken by the firmware before the next, until the
  // MAC takes none of a burst.
  // One frame, built once, whose sequence control each send sets (bits 4-15
  // of bytes 22-23, as host::air::data puts it).
  std::vector<uint8_t> f = host::air::data(kAp, kSta, kAp, true, 3, {host::air::llc(0x0800, 100)});
  auto next = [&f]() -> const std::vector<uint8_t>& {
    const uint16_t seq = g_sn++;
    f[22] = (uint8_t)(seq << 4);
    f[23] = (uint8_t)(seq >> 4);
    return f;
  };
  constexpr int kBurst = 256;
  for (int burst = 0; burst < 4096 / kBurst; ++burst) {
    int n = 0;
    while (n < kBurst && g_sta.send(next(), 2)) ++n;
    sim::wait_idle();
    g_w->pump();
    while (g_w->htc().take(g_ep)) {
    }
    if (n == 0) break;
  }
  // The peer's host memory of the input before goes back first.
  if (g_peer) g_peer->release();
  g_peer = std::make_unique<host::ipa::IpaPeer>(g_w->ce(), [](const host::ipa::Bytes& m) { return g_w->htc().send(g_ep, m); });
  host::ipa::Config c;
  c.rx_size = 128;
  if (!g_peer->setup(c)) std::abort();
  fuzz_fatal_check("setup");
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    g_w->pump();
    sim::wait_idle();
    while (auto m = g_w->htc().take(g_ep)) g_peer->on_t2h(m->payload);
  }
  g_peer->take_ops();
}

void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The station and the vdevs deleted as the host does, each confirmed;
// false when a step fails or the MAC still finds the station.
bool teardown() {
  if (!g_w->send(wmi_host::build_peer_delete(0, kSta.data()))) return false;
  for (uint32_t vdev : {0u, 1u})
    if (!g_w->send(wmi_host::build_vdev_delete(vdev))) return false;
  for (uint32_t id : {wmi_host::WMI_PEER_DELETE_RESP_EVENTID, wmi_host::WMI_VDEV_DELETE_RESP_EVENTID,
                      wmi_host::WMI_VDEV_DELETE_RESP_EVENTID})
    if (!g_w->wait_event(id)) return false;
  settle();
  (void)g_w->take_events();
  fuzz_fatal_check("teardown");
  return !sim::hw::mac::ast::lookup(0, kSta.data()).found;
}

// What an input can leave behind beyond the station and vdevs: network
// buffers not back in the pool or its consumers' rings, and the offload's
// state (set up, configured, suspended, batches in flight, ring indices,
// quota); its statistics counters are left out.
fuzz_wlan_sim::State state() {
  fuzz_wlan_sim::State s;
  if (const buf_pool_ctxt* p = g_buf_pool_ctxt) {
    s.push_back((uint64_t)(int64_t)p->free_count);
    for (const buf_pool_intf& i : p->intf) s.push_back((uint64_t)(uint16_t)i.posted << 16 | (uint16_t)i.outstanding);
  }
  const wdi_ipa_view v = wdi_ipa_get_view();
  for (uint32_t w : {v.set_up, v.configured, v.tx_suspended, v.rx_suspended, v.tx_in_flight, v.rx_in_flight, v.tx_wr_idx,
                     v.tx_rd_idx, v.tx_shared_idx, v.tx_outstanding, v.rx_ind_idx, v.rx_buf_idx, v.rx_ipa_idx,
                     v.quota_enabled, v.quota_reached})
    s.push_back(w);
  s.push_back(v.quota_threshold);
  return s;
}

fuzz_wlan_sim::State g_base;

// The offload configured or a direction suspended: no host command undoes
// that, only a restart.
bool lasting() {
  const wdi_ipa_view v = wdi_ipa_get_view();
  return v.configured || v.tx_suspended || v.rx_suspended;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The accelerator offload is on before the firmware starts, as with --ipa.
  g_w = &fuzz_wlan_sim::boot_flow("fuzz_ipa", [] { wal_soc_ipa_offload_enable = 1; });
  g_base = state();
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t off = 0;
  auto take = [&](size_t n) {
    const size_t k = n < size - off ? n : size - off;
    std::vector<uint8_t> v(data + off, data + off + k);
    off += k;
    return v;
  };
  auto byte = [&]() -> uint8_t { return off < size ? data[off++] : 0; };
  host::ce::CeHost& ce = g_w->ce();
  while (off < size) {
    const uint8_t ctl = data[off++];
    const uint32_t kind = ctl & 7, a = ctl >> 3;
    switch (kind) {
      case 0: {
        std::vector<uint8_t> m = take(byte() % 101);
        if (m.empty()) m.push_back(0);
        m[0] = 8;
        if (!(a & 1) && m.size() >= 88) {
          const host::ipa::Bytes good = g_peer->build_cfg();
          for (size_t at : {4, 16, 32, 52, 60, 80}) std::memcpy(&m[at], &good[at], 8);
        }
        g_peer->send_raw(m);
        break;
      }
      case 1: {
        std::vector<uint8_t> m = take(byte() % 25);
        if (m.empty()) m.push_back(0);
        m[0] = 9;
        g_peer->send_raw(m);
        break;
      }
      case 2: g_peer->configure(); break;
      case 3: {
        const std::vector<uint8_t> v = take(8);
        uint64_t value = 0;
        if (!v.empty()) std::memcpy(&value, v.data(), v.size());
        if (a & 0x10) {
          std::memcpy(ce.virt(g_peer->rx_prod_addr()), &value, 4);
        } else {
          const uint32_t entry = ((a & 0xf) + 16u * byte()) % g_peer->config().rx_size;
          put64(ce.virt(g_peer->rx_buf_ring()) + 8u * entry, value);
        }
        break;
      }
      case 4: {
        namespace air = host::air;
        const uint32_t n = 1 + byte() % 8;
        const size_t body = (byte() | byte() << 8) % 1801;
        const air::Addr ra = (a & 2) ? air::Addr{0x01, 0x00, 0x5e, 0, 0, 1} : kAp;
        const uint32_t attn = (a & 4) ? (uint32_t)air::kAttnFcsErr : 0u;
        const std::vector<uint8_t> ip = air::llc(0x0800, body, (uint8_t)g_sn);
        if (a & 1) {
          std::vector<std::vector<uint8_t>> parts(n, ip);
          parts[0] = air::data(ra, kSta, kAp, true, 3, {ip}, g_sn++);
          parts[0][24] |= 0x80;  // the A-MSDU bit of QoS control
          g_sta.send_msdus(parts, 2);
          sim::wait_idle();
        } else {
          for (uint32_t i = 0; i < n; ++i) {
            g_sta.send(air::data(ra, kSta, kAp, true, 3, {ip}, g_sn++), 2, attn);
            sim::wait_idle();
          }
        }
        break;
      }
      case 5: {
        std::vector<uint8_t> d = take(byte() % 65);
        if (d.empty()) d.push_back(1);
        ce.send(g_peer->config().tx_pipe, d.data(), (uint32_t)d.size());
        break;
      }
      case 6: sim::clock_advance_us(500ull * a); break;
      default:
        g_peer->reap_tx();
        g_peer->reap_rx();
        g_peer->post_rx(4 * a);
        break;
    }
    settle();
    fuzz_fatal_check("record");
  }
  g_w = &fuzz_wlan_sim::reset("fuzz_ipa", teardown, state, g_base, lasting);
  setup();
  return 0;
}
