// WMI command throughput: commands the host sends through the real HTC layer
// (over a stand-in HIF that hands host frames straight to HTC's receive
// callback) to a handler, and the TLV check alone, beside a memcpy of the
// same bytes so the check's cost shows as a ratio.
//
//   Wmi_HostToHandler_Noop        one block-ack clear command (0x8001, one 16-byte
//                                 structure) from the host's frame to a no-op handler;
//                                 the receive buffer goes back to HIF each time
//   Wmi_HostToHandler_Echo        the echo command (0x1d001) to its real handler, which
//                                 sends the echo event; the send is completed each time
//   WmiTlv_Check/<n>              wmitlv_check_and_pad_tlvs on a unit-test command
//                                 (0x1f003) with n argument words (no padding needed)
//   WmiTlv_CheckBa                the same on the 0x8001 payload
//   Memcpy/<bytes>                memcpy of as many bytes as the TLV payloads above
// The TLV benchmarks report `x_memcpy`: check time / memcpy time of the same
// bytes, measured right after the check's own loop.
#include "bench/bench_common.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "host/wmi/wmi_host.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "tests/support/fw_boot.h"
#include "tests/support/hif_double.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// HIF is the test double (tests/support/hif_double.h): sends are kept until
// completed (their bytes are not copied), receive posts are queued per pipe.
hif_double::FakeHif g_hif;
hif_double::BufArena g_bufs;
htc_handle_t g_htc;

Bytes frame(uint8_t ep, const Bytes& payload) { return hif_double::frame(ep, 0, payload); }
void complete_sends() { hif_double::complete_sends(g_hif); }

// The host writes a frame into the buffer HTC posted first on `pipe`.
bool host_send(uint32_t pipe, const uint8_t* f, size_t n) { return hif_double::host_recv(g_hif, pipe, f, n); }

uint64_t g_noop_runs;
void noop_handler(void*, uint32_t, void*, uint32_t) { g_noop_runs++; }
const uint32_t kNoopDesc[] = {WMITLV_ROW(WMI_ADDBA_CLEAR_RESP_CMDID, WMITLV_STRUC(WMITLV_TAG_BA_CMD, WMI_BA_CMD_SIZE))};
const wmi_dispatch_entry kNoopRows[] = {{noop_handler, WMI_ADDBA_CLEAR_RESP_CMDID, 0}};
wmi_dispatch_table g_noop_table = wmi_dispatch_table_of(kNoopRows, WMI_DISPATCH_THREAD_RX, kNoopDesc);

// Arenas, HTC over the stand-in HIF, WMI connected on endpoint 1
// (control 0/2, WMI 3/2), the no-op table registered.
bool boot() {
  static int state = 0;
  if (state) return state > 0;
  state = -1;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::arenas_setup({.tag = "bench"});
  hif_double::map_service(g_hif, 0x0001, 0, 2);
  hif_double::map_service(g_hif, WMI_SERVICE_ID, 3, 2);
  g_hif.keep_bytes = false;
  hif_double::g_fake = &g_hif;
  htc_hif_attach(&hif_double::kOps);
  htc_module_install();
  g_htc = _HTC_Init(0, nullptr, 2048);
  _WMI_Init(nullptr);
  _WMI_RegisterDispatchTable(&g_noop_table);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);  // its descriptor row, for the TLV-check runs
  for (int i = 0; i < 16; i++) _HTC_PipeReturnBuffers(g_htc, 0, g_bufs.make());
  _HTC_PipeReady(g_htc);
  complete_sends();
  Bytes c = frame(0, hif_double::connect_msg(WMI_SERVICE_ID, 8 << 8));
  if (!host_send(0, c.data(), c.size())) return false;
  complete_sends();
  Bytes s = frame(0, hif_double::setup_complete_msg());
  if (!host_send(0, s.data(), s.size())) return false;
  complete_sends();
  if (!g_wmi_svc_ctxt || g_wmi_svc_ctxt->endpoint != 1 || g_hif.posted[3].empty()) return false;
  state = 1;
  return true;
}

Bytes ba_clear_cmd() {
  return wmi_host::build_cmd(WMI_ADDBA_CLEAR_RESP_CMDID,
                             wmi_host::TlvWriter().struc(WMITLV_TAG_BA_CMD, {0, 0x33221100, 0x5544}).bytes());
}

void run_cmds(benchmark::State& st, const Bytes& msg, uint64_t* runs) {
  if (!boot()) {
    st.SkipWithError("HTC/WMI set-up failed");
    return;
  }
  const Bytes f = frame(1, msg);
  uint64_t runs0 = runs ? *runs : 0, sends0 = g_hif.sends;
  for (auto _ : st) {
    if (!host_send(3, f.data(), f.size())) {
      st.SkipWithError("no receive buffer posted on the WMI pipe");
      break;
    }
    if (!g_hif.sent.empty()) complete_sends();
  }
  if (runs && *runs - runs0 != (uint64_t)st.iterations()) st.SkipWithError("the handler did not run for every command");
  st.counters["sends_per_cmd"] = st.iterations() ? (double)(g_hif.sends - sends0) / (double)st.iterations() : 0;
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * (int64_t)f.size());
}

void Wmi_HostToHandler_Noop(benchmark::State& st) { run_cmds(st, ba_clear_cmd(), &g_noop_runs); }
void Wmi_HostToHandler_Echo(benchmark::State& st) { run_cmds(st, wmi_host::build_echo(0xcafef00d), nullptr); }

// TLV check of `msg`'s payload (after the 4-byte header word), then memcpy of
// as many bytes for the ratio.
void tlv_check(benchmark::State& st, const Bytes& msg, uint32_t cmd_id) {
  if (!boot()) {
    st.SkipWithError("HTC/WMI set-up failed");
    return;
  }
  std::vector<uint8_t> buf(WMITLV_PAD_ROOM + 8, 0);
  const uint32_t len = (uint32_t)msg.size() - 4;
  memcpy(buf.data(), msg.data() + 4, len);
  wmitlv_array_entry* out = nullptr;
  if (wmitlv_check_and_pad_tlvs(buf.data(), len, cmd_id, &out) != 0) {
    st.SkipWithError("command refused by the TLV check");
    return;
  }
  auto t0 = Clock::now();
  for (auto _ : st) {
    int r = wmitlv_check_and_pad_tlvs(buf.data(), len, cmd_id, &out);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(out);
  }
  auto t1 = Clock::now();
  const int64_t n = st.iterations() < 1000 ? 1000 : st.iterations();
  std::vector<uint8_t> dst(len + 8);
  auto m0 = Clock::now();
  for (int64_t i = 0; i < n; i++) {
    benchmark::DoNotOptimize(buf.data());
    memcpy(dst.data(), buf.data(), len);
    benchmark::ClobberMemory();
  }
  auto m1 = Clock::now();
  double check_ns = st.iterations() ? std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)st.iterations() : 0;
  double copy_ns = std::chrono::duration<double, std::nano>(m1 - m0).count() / (double)n;
  st.counters["payload_bytes"] = len;
  st.counters["check_ns"] = check_ns;
  st.counters["memcpy_ns"] = copy_ns;
  st.counters["x_memcpy"] = copy_ns > 0 ? check_ns / copy_ns : 0;
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * (int64_t)len);
}

Bytes unit_test_cmd(uint32_t nargs) { return wmi_host::build_unit_test(0, 1, 7, std::vector<uint32_t>(nargs, 0x5a5a5a5a)); }

void WmiTlv_Check(benchmark::State& st) { tlv_check(st, unit_test_cmd((uint32_t)st.range(0)), WMI_UNIT_TEST_CMDID); }
void WmiTlv_CheckBa(benchmark::State& st) { tlv_check(st, ba_clear_cmd(), WMI_ADDBA_CLEAR_RESP_CMDID); }

void Memcpy(benchmark::State& st) {
  const size_t n = (size_t)st.range(0);
  std::vector<uint8_t> src(n, 0x5a), dst(n);
  for (auto _ : st) {
    benchmark::DoNotOptimize(src.data());
    memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * (int64_t)n);
}

}  // namespace

WLAN_BENCHMARK(Wmi_HostToHandler_Noop);
WLAN_BENCHMARK(Wmi_HostToHandler_Echo);
WLAN_BENCHMARK(WmiTlv_CheckBa);
WLAN_BENCHMARK(WmiTlv_Check)->Arg(0)->Arg(16)->Arg(128);
// Payload bytes of the commands above: 16 (0x8001); 24, 88, 536 (0x1f003 with 0, 16, 128 words).
WLAN_BENCHMARK(Memcpy)->Arg(16)->Arg(24)->Arg(88)->Arg(536);

BENCHMARK_MAIN();
