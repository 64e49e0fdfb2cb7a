// Fuzz target of the IP-accelerator offload: the accelerator's HTT
// configuration (type 8) and operation requests (type 9), its transmit
// descriptors on the offload's pipe, and its ring contents and indices as
// the firmware fetches them (buffer ring entries, the producer index), with
// receive traffic through the lower MAC's receive path of the offloaded
// vdev and the clock moving the retry and flush timers.
//
// The firmware boots through the process entry on threads of its own, as
// wlan-sim runs it (the mission start to the WMI ready event, the offload
// flag on); the host's accelerator peer (host/ipa) owns rings in host
// memory. Input: records of
//   byte 0  bits 0-2: kind; bits 3-7: argument a
//   kind 0  a type-8 message: length byte (cut to 100), bytes; unless a & 1,
//           the address fields name the peer's own rings
//   kind 1  a type-9 message: length byte (cut to 24), bytes
//   kind 2  the peer's good configuration
//   kind 3  host memory the firmware reads: a selects the buffer ring entry
//           (a & 0xf + 16 * next byte) or, with a & 0x10, the producer index;
//           8 value bytes follow
//   kind 4  received frames: count byte, 2 length bytes, vdev byte
//   kind 5  a transmit descriptor: length byte (cut to 64), bytes
//   kind 6  the clock advances a x 500 microseconds
//   kind 7  the peer reaps both rings and posts a x 4 buffers
// Every record ends with the firmware idle; no input may end in a fatal
// error of the firmware (fuzz_fatal.h) or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "apps/wlan-sim/wlan_sim_flow.h"
#include "fuzz/fuzz_fatal.h"
#include "ipa/ipa_peer.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/interim.h"
#include "wal/datapath/rx/interim.h"
#include "wmi/wmi_host_vdev.h"

namespace {

host::wmi::WmiBringup* g_w;
std::unique_ptr<host::ipa::IpaPeer> g_peer;
uint8_t g_ep;

void quiet(const std::string&) {}

void boot() {
  wlan_sim::prepare();
  sim::fatal_set_test_mode(true);
  interim_wal_soc_ipa_offload = 1;
  if (!wlan_sim::start_firmware(quiet)) std::abort();
  static host::ctrl::WlfwClient client(quiet);
  wlan_sim::Options opt;
  opt.restarts = 0;
  const std::string f = wlan_sim::run_flow(opt, client, quiet);
  if (!f.empty()) {
    std::fprintf(stderr, "fuzz_ipa: boot failed: %s\n", f.c_str());
    std::abort();
  }
  g_w = &wlan_sim::detail::wmi_host_end(client, quiet);
  g_ep = g_w->endpoint_of(0x300);
  // The vdevs the descriptors and frames name, created as the host does.
  const uint8_t ap_mac[6] = {0x02, 0x0f, 0, 0, 0x30, 0}, sta_mac[6] = {0x02, 0x0f, 0, 0, 0x30, 1};
  if (!g_w->send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, ap_mac)) ||
      !g_w->send(wmi_host::build_vdev_create(1, wmi_host::kVdevSta, 0, sta_mac)))
    std::abort();
  g_w->pump();
  (void)g_w->take_events();
  g_peer = std::make_unique<host::ipa::IpaPeer>(g_w->ce(), [](const host::ipa::Bytes& m) { return g_w->htc().send(g_ep, m); });
  host::ipa::Config c;
  c.rx_size = 128;
  if (!g_peer->setup(c)) std::abort();
  fuzz_fatal_check("boot");
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    g_w->pump();
    sim::wait_idle();
    while (auto m = g_w->htc().take(g_ep)) g_peer->on_t2h(m->payload);
  }
  g_peer->take_ops();
}

void on_be(std::function<void()> f) {
  static std::function<void()> run;
  run = std::move(f);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, nullptr);  // the message-service steps left theirs
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, [](void*, uint32_t, uint64_t, void*, void*) { run(); });
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), 84, 0, 0, nullptr, nullptr);
  sim::wait_idle();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(84, nullptr);
}

void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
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
        const uint32_t n = byte() % 81;
        const uint16_t len = (uint16_t)(byte() | byte() << 8);
        const uint8_t vdev = byte();
        std::vector<uint16_t> lens(n, len);
        on_be([&] {
          interim_wal_rx_ipa_refill();
          if (n) interim_wal_rx_ipa_receive(vdev, lens.data(), n, 0);
        });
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
  return 0;
}
