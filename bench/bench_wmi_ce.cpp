// WMI commands over the whole receive path: the host end sends a 64-byte
// unit-test command (0x1f003 with 9 argument words) through its HTC end and
// the copy-engine model on pipe 3; "WLAN RT" runs the copy-engine interrupt
// handler (_CE_per_engine_handler), which takes the command through HIF, HTC
// and the WMI dispatch (history, trace, descriptor lookup, TLV check) to a
// no-op handler and gives the buffer back to the ring. HTC's credit reports
// go back to the host on pipe 2 (the engine's handler completes them).
//
//   Wmi_CeToHandler_UnitTest9   one command per interrupt; the debug log on
//                               (the host enabled it), the diag stand-in at its
//                               default level
//   Memcpy/64                   a copy of the command's 64 bytes
//
// scripts/bench-icount counts the first one inside _CE_per_engine_handler
// only (the host end's send outside it), and also whole.
#include <cstring>
#include <vector>

#include "bench/bench_ce_rig.h"
#include "bench/bench_common.h"
#include "host/wmi/wmi_host.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "htc/htc_host.h"
#include "os/wlan_dbglog.h"

namespace {

constexpr uint32_t kCtrlPipe = 0, kT2HPipe = 2, kWmiPipe = 3, kRxBufs = 48, kHostRx = 32;

uint64_t g_noop_runs;
void noop_handler(void*, uint32_t, void*, uint32_t) { g_noop_runs++; }
constexpr uint32_t kNoopDesc[] = {WMITLV_ROW(WMI_UNIT_TEST_CMDID,
                                             WMITLV_STRUC(WMITLV_TAG_UNIT_TEST_CMD, WMI_UNIT_TEST_CMD_SIZE),
                                             WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4))};
const wmi_dispatch_entry kNoopRows[] = {{noop_handler, WMI_UNIT_TEST_CMDID, 0}};
wmi_dispatch_table g_noop_table = wmi_dispatch_table_of(kNoopRows, WMI_DISPATCH_THREAD_RX, kNoopDesc);

host::htc::HtcHost* g_htc;
uint8_t g_wmi_ep;

// Completes what the firmware sent to the host on pipe 2 and gives it to the
// host's HTC end. Returns how many messages came.
uint32_t take_t2h() {
  host::ce::CeHost* ce = ce_rig::g_host;
  uint32_t n = ce->reap_rx_each(kT2HPipe, [](const uint8_t* p, uint32_t len, uint32_t, bool err) {
    if (!err && p) g_htc->on_frame(kT2HPipe, p, len);
  });
  if (n) ce_rig::on_rt([] { _CE_per_engine_handler(kT2HPipe, nullptr); });
  return n;
}

void pump() {
  for (int round = 0; round < 3; round++) {
    ce_rig::on_rt([] {
      for (uint32_t e : {kCtrlPipe, kT2HPipe, kWmiPipe}) _CE_per_engine_handler(e, nullptr);
    });
    take_t2h();
    for (uint32_t p : {kCtrlPipe, kWmiPipe}) ce_rig::g_host->reap_tx(p);
  }
}

bool boot() {
  static int state = 0;
  if (state) return state > 0;
  state = -1;
  ce_rig::boot({kCtrlPipe, kT2HPipe, kWmiPipe});
  host::ce::CeHost* ce = ce_rig::g_host;
  ce->post_rx(kT2HPipe, kHostRx);
  g_htc = new host::htc::HtcHost(
      [](uint32_t pipe, const host::htc::Bytes& f) { return ce_rig::g_host->send(pipe, f.data(), (uint32_t)f.size()); },
      [] { pump(); });
  g_htc->set_tx_pipe(0x0001, kCtrlPipe);
  g_htc->set_tx_pipe(WMI_SERVICE_ID, kWmiPipe);
  ce_rig::on_rt([] {
    htc_module_install();
    htc_handle_t h = _HTC_Init(0, nullptr, WLAN_BUF_LARGE_CAPACITY);
    _WMI_Init(nullptr);
    _WMI_RegisterDispatchTable(&g_noop_table);
    for (uint32_t i = 0; i < kRxBufs; i++) _HTC_PipeReturnBuffers(h, 0, ce_rig::new_buf());
    _HTC_PipeReady(h);
  });
  if (!g_htc->wait_ready()) return false;
  auto r = g_htc->connect(WMI_SERVICE_ID, 16 << 8);
  if (!r || r->status != 0 || !g_htc->setup_complete()) return false;
  g_wmi_ep = r->endpoint;
  // A host that wants the firmware's log.
  wlan_log_set_host_enable(1);
  state = 1;
  return true;
}

void Wmi_CeToHandler_UnitTest9(benchmark::State& st) {
  if (!boot()) {
    st.SkipWithError("HTC/WMI set-up over the copy engines failed");
    return;
  }
  const host::htc::Bytes cmd = wmi_host::build_unit_test(0, 1, 7, std::vector<uint32_t>(9, 0x5a5a5a5a));
  if (cmd.size() != 64) {
    st.SkipWithError("the command is not 64 bytes");
    return;
  }
  host::ce::CeHost* ce = ce_rig::g_host;
  const uint64_t runs0 = g_noop_runs;
  for (auto _ : st) {
    if (!g_htc->send(g_wmi_ep, cmd)) {
      st.SkipWithError("no credit for the command");
      break;
    }
    ce_rig::on_rt([] { _CE_per_engine_handler(kWmiPipe, nullptr); });
    take_t2h();
    ce->reap_tx(kWmiPipe);
  }
  if (g_noop_runs - runs0 != (uint64_t)st.iterations()) st.SkipWithError("the handler did not run for every command");
  if (!g_htc->errors.empty()) st.SkipWithError(g_htc->errors.front().c_str());
  st.SetItemsProcessed(st.iterations());
}
WLAN_BENCHMARK(Wmi_CeToHandler_UnitTest9);

void Memcpy(benchmark::State& st) {
  const size_t n = (size_t)st.range(0);
  std::vector<uint8_t> src(n, 0x5a), dst(n);
  for (auto _ : st) {
    benchmark::DoNotOptimize(src.data());
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * (int64_t)n);
}
WLAN_BENCHMARK(Memcpy)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
