// Fuzz target of the host's pipe map: a WLAN configuration request (0x23)
// built from the input is validated as the control service does; a map it
// accepts is applied, the host interface is started on it in driver mode 2
// (endpoint ping, HTC, HIF, the copy engines, the WLAN threads and the
// firmware's own interrupt path), and the host ends of the copy engines and
// HTC set it up and send a few ping messages. No map and no message may end
// in an assert, a hang or a sanitizer finding.
//
// Every input starts the firmware afresh, the way the WLAN teardown does: the
// threads stop, the firmware's data sections go back to their pristine copy
// and the start-up runs again, on hardware back in its power-on state.
//
// Input:
//   byte 0        bit 0: pipe entries present, bit 1: service map present
//   byte 1        pipe entry count (mod 13), then per entry 7 bytes:
//                 pipe, direction, entries (u16), largest transfer (u16), flags
//   next byte     service row count (mod 25), then per row 3 bytes:
//                 service (an index into the known services, or 0x100 + the
//                 byte), direction, pipe
//   next byte     connection flags byte: bits 0-3 receive buffers asked per
//                 service, bit 4 no credit flow
//   then records  of 4 bytes and a payload: source service (mod 6),
//                 command byte (destination in bits 4-6, command in bits 0-3),
//                 payload length, virtual clock step in units of 500 us
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "hostif/ce/hif_api.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htc/endpointping.h"
#include "htc/ep_ping_host.h"
#include "htc/htc_host.h"
#include "hw/sim_ce.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "tests/support/fw_boot.h"

namespace {

// The data sections as they were before any firmware code ran.
const test_boot::pristine_sections g_pristine;

constexpr uint16_t kServices[] = {0x0001, 0x0100, 0x0101, 0x0102, 0x0103, 0x0104,
                                  0x0300, 0x0301, 0x0302, 0x0500, 0x0600, 0xfe00};
constexpr uint16_t kPingServices[6] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};
constexpr test_boot::arena_layout kArenas = {"fuzz", 0x200000, true, test_boot::kHostStaticPhys};

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t off = 0;
  bool more(size_t k = 1) const { return off + k <= n; }
  uint8_t u8() { return more() ? p[off++] : 0; }
  uint16_t u16() {
    uint16_t v = u8();
    return (uint16_t)(v | u8() << 8);
  }
};

void idle() {
  if (!sim::wait_idle(5000)) {
    std::fprintf(stderr, "the firmware did not go idle\n");
    std::abort();
  }
}

// The firmware from its pristine data up to the point where the platform
// hands it a WLAN configuration: the OS layer, the interrupt controller's
// lines, the platform's default pipe tables.
void fresh_firmware() {
  if (cmnos_thread_count()) cmnos_threads_destroy();
  g_pristine.restore();
  // The hardware from its power-on state as well: no register (ring
  // indices among them) keeps what the previous input left.
  sim::hw::reset();
  test_boot::os_boot(kArenas);
  cmnos_intr_init();
  sim::ce::reset();
  host::ce::connect_target_interrupts();
  plat_hif_bus_type = HIF_BUS_TYPE_CE;
  platform_ce_cfg_set_defaults();
}

wlfw_wlan_cfg_req_msg decode_cfg(Reader& in) {
  wlfw_wlan_cfg_req_msg req{};
  const uint8_t present = in.u8();
  req.tgt_cfg_valid = present & 1;
  req.tgt_cfg_len = in.u8() % (WLFW_PIPE_CFG_MAX + 1);
  for (uint32_t i = 0; i < req.tgt_cfg_len; ++i) {
    wlfw_ce_tgt_pipe_cfg& p = req.tgt_cfg[i];
    p.pipe_num = in.u8();
    p.pipe_dir = in.u8();
    p.nentries = in.u16();
    p.nbytes_max = in.u16();
    p.flags = in.u8();
  }
  req.svc_cfg_valid = (present >> 1) & 1;
  req.svc_cfg_len = in.u8() % (WLFW_SVC_MAP_MAX + 1);
  for (uint32_t i = 0; i < req.svc_cfg_len; ++i) {
    wlfw_ce_svc_pipe_cfg& s = req.svc_cfg[i];
    const uint8_t id = in.u8();
    s.service_id = id < sizeof kServices / sizeof kServices[0] ? kServices[id] : 0x100u + id;
    s.pipe_dir = in.u8();
    s.pipe_num = in.u8();
  }
  return req;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  fresh_firmware();
  const wlfw_wlan_cfg_req_msg req = decode_cfg(in);
  if (platform_wlan_cfg_validate(&req) != 0) return 0;
  platform_wlan_cfg_apply(&req);
  wlan_svc_pipe_map_init();
  hif_module_install(plat_hif_bus_type);
  endpointping_main();  // the threads: "WLAN RT" starts HTC
  idle();

  // The host's ends, from the map it sent: it sends each service on the
  // service's host-to-target pipe and reads every target-to-host pipe.
  host::ce::CeHost ce(2048, 512);
  std::vector<uint32_t> rx_pipes, tx_pipes;
  for (uint32_t p = 0; p < PIPECFG_CE_COUNT; ++p) {
    const uint32_t dir = pipecfg_target_ce_config[p].pipedir;
    if (dir == PIPEDIR_UNUSED || p == 6) continue;
    if (dir & PIPEDIR_IN) rx_pipes.push_back(p);
    if (dir & PIPEDIR_OUT) tx_pipes.push_back(p);
  }
  for (uint32_t p : tx_pipes) ce.open(p);
  for (uint32_t p : rx_pipes) {
    ce.open(p);
    ce.post_rx(p, 16);
  }
  host::htc::HtcHost* hp = nullptr;
  auto pump = [&] {
    for (int round = 0; round < 3; ++round) {
      idle();
      for (uint32_t p : rx_pipes)
        for (auto& m : ce.reap_rx(p)) hp->on_frame(p, m.bytes.data(), m.bytes.size());
      for (uint32_t p : tx_pipes) ce.reap_tx(p);
      sim::clock_advance_us(1);
    }
  };
  host::htc::HtcHost htc([&](uint32_t pipe, const host::htc::Bytes& f) { return ce.send(pipe, f.data(), (uint32_t)f.size()); },
                         pump);
  hp = &htc;
  for (uint32_t i = 0; i < req.svc_cfg_len; ++i) {
    const wlfw_ce_svc_pipe_cfg& s = req.svc_cfg[i];
    if (s.pipe_dir & PIPEDIR_OUT) htc.set_tx_pipe((uint16_t)s.service_id, s.pipe_num);
  }
  for (uint32_t p : rx_pipes) htc.set_seq_shared(p);  // the host does not know which pipes share a class
  if (!htc.wait_ready()) return 0;

  const uint8_t conn = in.u8();
  uint8_t ep[6];
  for (uint32_t i = 0; i < 6; ++i) {
    auto r = htc.connect(kPingServices[i], (uint16_t)((conn & 0xf) << 8 | ((conn & 0x10) ? 0x8 : 0)));
    ep[i] = r && r->status == 0 ? r->endpoint : 0xff;
  }
  htc.setup_complete(!(conn & 0x20));

  for (int msgs = 0; msgs < 16 && in.more(4); ++msgs) {
    const uint32_t from = in.u8() % 6;
    const uint8_t cmd = in.u8();
    const uint32_t len = in.u8();
    const uint32_t step = in.u8();
    host::htc::PingHdr h;
    h.cmd = cmd & 0xf;
    h.dest_svc = (cmd >> 4) & 0x7;
    h.flags = cmd >> 7;
    h.burst_count = 4;
    h.burst_size = (uint16_t)(100 + len);
    host::htc::Bytes payload;
    for (uint32_t i = 0; i < len && in.more(); ++i) payload.push_back(in.u8());
    if (ep[from] != 0xff) htc.send(ep[from], host::htc::ping_encode(h, payload, cmd & 0x80));
    pump();
    sim::clock_advance_us(500ull * step);
    pump();
  }
  return 0;
}
