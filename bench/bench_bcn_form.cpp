// Formation of an access point's offloaded beacon, per beacon:
//
//   Bcn_Form   the firmware booted over the control service and WMI, an
//              access point started on channel 1 (its start response
//              waited for, as a host does) and up, the host's beacon
//              template (0x7003) and the lower MAC's beacons on (0x700b);
//              station AID 9 associated and asleep with frames queued, so
//              every beacon's TIM carries its bit. Each iteration moves
//              the clock on by one beacon interval: the alert builds the
//              beacon (the template copied around a fresh TIM element),
//              queues it, and its completion comes back before the next.
//
// scripts/bench-icount counts the formation alone (the template copy, the
// TIM and the header), not the alert's dispatch, the send or the
// completion. The benchmark pins itself (and every thread it starts) to
// one processor.
#include <sched.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "ctrl/wlfw_client.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/e2e/e2e_data_steps.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/zn_wal_peer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_init.h"

namespace {

namespace steps = e2e::steps;
namespace mac = sim::hw::mac;
using namespace wmi_host;

constexpr uint32_t kIntervalUs = 100 * 1024;  // the template's interval, 100 TU
constexpr uint32_t kStartWaitUs = 1600000;    // a host's wait for the start response
constexpr uint32_t kRunMsg = 44;  // runs a body on a WLAN thread (no firmware handler has the id)
constexpr uint32_t kAid = 9;
const uint8_t kAp[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};
const uint8_t kSta[6] = {0x02, 0x05, 0x00, 0x00, 0x00, 0x09};

struct Rig {
  std::unique_ptr<host::ctrl::WlfwClient> client;
  std::unique_ptr<host::wmi::WmiBringup> wmi;
  wlan_vdev* vdev = nullptr;
  uint32_t tim_offset = 0;  // the template's TIM element
  std::string error;
};

// Runs `body` on WLAN thread `idx` and waits until the firmware is idle.
bool run_on(uint32_t idx, std::function<void()> body) {
  static std::function<void()> pending;
  pending = std::move(body);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(
      kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
  cmnos_thread_msg_send_by_any(wlan_thread_get(idx), kRunMsg, 0, 0, &pending, nullptr);
  return sim::wait_idle();
}

// One command sent and the firmware run until it is idle.
bool cmd(Rig& r, const std::vector<uint8_t>& c) {
  if (!r.wmi->send(c)) return false;
  r.wmi->pump();
  (void)r.wmi->take_events();
  return sim::wait_idle();
}

// The next beacon interval: the alert's beacon formed, sent and completed.
bool next_alert() {
  sim::clock_advance_us(kIntervalUs);
  mac::time_poll();
  return sim::wait_idle();
}

std::string set_up(Rig& r) {
  steps::process_mode();
  host::wmi::WmiBringup::prepare();
  if (std::string e = steps::start_firmware(); !e.empty()) return e;
  r.client = std::make_unique<host::ctrl::WlfwClient>([](const std::string&) {});
  if (!r.client->connect(0)) return "control client not connected";
  r.wmi = std::make_unique<host::wmi::WmiBringup>(*r.client, [](const std::string&) {});
  host::wmi::BringupOptions opt;
  opt.init.cfg.set(kCfgVdevs, 4);
  opt.init.cfg.set(kCfgPeers, 16);
  opt.init.cfg.set(kCfgBeaconOffloadVdevs, 1);
  if (std::string e = r.wmi->boot(opt); !e.empty()) return "bring-up: " + e;
  (void)r.wmi->take_events();
  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });

  // The access point: created, started (its response waited for), up.
  auto& w = *r.wmi;
  if (!cmd(r, build_vdev_create(0, kVdevAp, 0, kAp))) return "vdev create";
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  if (!w.send(build_vdev_start(0, s))) return "vdev start not sent";
  w.pump();
  if (!w.wait_event(wmi_host::WMI_VDEV_START_RESP_EVENTID, 0, kStartWaitUs)) return "no vdev start response";
  (void)w.take_events();
  if (!cmd(r, build_vdev_up(0, 0, kAp))) return "vdev up";
  r.vdev = g_wlan_dev->vdevs[0];
  if (!r.vdev || !(r.vdev->state_flags & WLAN_VDEV_ST_UP)) return "the access point is not up";

  // The host's beacon template and the lower MAC's beacons on.
  TmplSpec spec;
  std::memcpy(spec.bssid, kAp, 6);
  spec.ssid = "bench-offload";
  // A host's usual elements behind the TIM: ERP, extended rates, RSN (CCMP,
  // PSK), HT capabilities and operation, a WMM parameter element.
  const std::vector<uint8_t> extra = {
      42,  1,    0x00,                                                                   // ERP
      50,  4,    0x30, 0x48, 0x60, 0x6c,                                                 // extended rates
      48,  20,   1,    0,    0x00, 0x0f, 0xac, 4,    1,    0,    0x00, 0x0f, 0xac, 4,    // RSN
      1,   0,    0x00, 0x0f, 0xac, 2,    0,    0,                                        //
      45,  26,   0x2c, 0x01, 0x03, 0xff, 0,    0,    0,    0,    0,    0,    0,    0,    // HT capabilities
      0,   0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    //
      61,  22,   1,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    // HT operation
      0,   0,    0,    0,    0,    0,    0,    0,    0,    0,                            //
      221, 24,   0x00, 0x50, 0xf2, 2,    1,    1,    0,    0,    0x03, 0xa4, 0,    0,    // WMM parameters
      0x27, 0xa4, 0, 0, 0x42, 0x43, 0x5e, 0, 0x62, 0x32, 0x2f, 0,                        //
  };
  spec.extra = extra;
  BcnTmpl t;
  t.vdev = 0;
  t.frame = make_tmpl(spec, &t.tim_offset);
  if (!cmd(r, build_bcn_tmpl(t))) return "beacon template";
  if (!cmd(r, build_bcn_offload_ctrl(0, 1))) return "beacon offload control";
  if (!r.vdev->bcn_tx_offload || r.vdev->bcn_tx_offload->bcn_len != t.frame.size())
    return "the beacon template was not taken";

  // Station AID 9 associated, asleep (a null frame with the PM bit) and
  // with frames queued on its best-effort TID.
  if (!cmd(r, build_peer_create(0, kSta, kPeerSta))) return "peer create";
  PeerAssoc a;
  a.vdev = 0;
  std::memcpy(a.mac, kSta, 6);
  a.aid = kAid;
  if (!cmd(r, build_peer_assoc(a))) return "peer assoc";
  wlan_peer* p = wlan_vdev_find_peer(r.vdev, kSta);
  if (!p || !p->wal) return "no peer";
  wal_peer_tid* tid0 = nullptr;
  wal_peer* pw = p->wal;
  if (!run_on(pw->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(pw, 0, &tid0, 0); }) || !tid0)
    return "no best-effort TID";
  std::vector<uint8_t> null_pm = {0x48, 0x11, 0, 0};
  null_pm.insert(null_pm.end(), kAp, kAp + 6);
  null_pm.insert(null_pm.end(), kSta, kSta + 6);
  null_pm.insert(null_pm.end(), kAp, kAp + 6);
  null_pm.push_back(0x10);
  null_pm.push_back(0);
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  std::memcpy(reinterpret_cast<uint8_t*>(rec) + 20, null_pm.data(), null_pm.size());
  if (!run_on(WLAN_THREAD_RT, [&] { zn_wal_peer_deliver_event(pw, rec, 0x40); })) return "null frame";
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(pw);
  if (!bp || !(bp->flags & WAL_PS_BUF_F_ASLEEP)) return "the station is not asleep";
  tid0->queued = 2;

  // A first beacon: it carries the station's bit.
  const uint32_t sent = r.vdev->wal->bcn_sent;
  if (!next_alert()) return "first alert";
  if (r.vdev->wal->bcn_sent != sent + 1) return "the first beacon was not sent";
  const beacon_tx_offload_ctxt* c = r.vdev->bcn_tx_offload;
  const uint8_t* b = c->bcn_buf->data;
  const uint32_t tim = t.tim_offset;
  // TIM of AID 9: offset 0, bitmap bytes 0 and 1, bit 1 of byte 1.
  if (c->bcn_buf->length != t.frame.size() + 1 || b[tim] != 5 || b[tim + 1] != 5 || b[tim + 6] != 0x02)
    return "the beacon's TIM lacks the sleeping station";
  r.tim_offset = tim;
  return "";
}

// Set up once for the process (the firmware runs on for every run).
Rig& rig() {
  static Rig* r = [] {
    auto* x = new Rig();
    x->error = set_up(*x);
    return x;
  }();
  return *r;
}

void Bcn_Form(benchmark::State& st) {
  // Before the firmware starts: its threads inherit the processor.
  wlan_bench::pin_to_one_cpu();
  Rig* r = &rig();
  if (!r->error.empty()) {
    st.SkipWithError(("set-up failed: " + r->error).c_str());
    return;
  }
  const uint32_t sent = r->vdev->wal->bcn_sent;
  for (auto _ : st) {
    if (!next_alert()) {
      st.SkipWithError("the firmware did not go idle");
      return;
    }
  }
  if (r->vdev->wal->bcn_sent - sent != st.iterations()) st.SkipWithError("a beacon per interval was not sent");
  if (r->tim_offset && r->vdev->bcn_tx_offload->bcn_buf->data[r->tim_offset + 6] != 0x02)
    st.SkipWithError("the last beacon's TIM lacks the sleeping station");
  st.SetItemsProcessed(st.iterations());
}
WLAN_BENCHMARK(Bcn_Form);

}  // namespace

BENCHMARK_MAIN();
