// Fuzz target of the WMI commands whose handlers run on "WLAN BE": the
// command arrives on "WLAN RT" through the service's HTC receive callback
// (or, as a copy, through the WLAN-service server's entry), is checked
// there, posted to "WLAN BE" as thread message 21 with its TLV array copy,
// and its buffer comes back to HTC through message 22 on "WLAN RT".
//
// The OS layer and the nine WLAN threads run on the virtual clock; HTC is a
// test double of its operation table (sends complete at once). Every command
// with a descriptor row is reachable: the service's own ones run on "WLAN
// RT" as in the firmware, every other one through a table bound to "WLAN
// BE" whose handler reads each TLV its array describes. The factory-test
// command (0x1d002) is the exception the dispatcher makes: it runs in place
// on the receiving thread ("WLAN RT") with its raw payload after the TLV
// header and no TLV array, so its handler reads those bytes there. Input:
// records of
//   byte 0     bit 0: payload one byte off alignment
//              bit 1: through the WLAN-service server's entry, not HTC
//   byte 1     milliseconds the clock advances after the command
//   bytes 2-3  message length (little-endian), cut to what the record holds
//   bytes ...  the WMI message (header word, TLVs), any id
// After each record: every HTC buffer is back with HTC exactly once, with
// its data pointer where HTC put it, and every event is complete. The
// recovery-test command (0x1d008) is skipped: a host asking for a crash gets
// one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "core/sim_core.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "os/cmnos_thread.h"
#include "fuzz_wmi_boot.h"
#include "tests/support/fw_boot.h"

namespace {

uint8_t* g_block;
wlan_buf_desc g_desc;
uint32_t g_returned;
wlan_buf_desc* g_returned_buf;
volatile uint32_t g_sink;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_wmi_be: %s\n", what);
  std::abort();
}

// Reads every byte each TLV array entry of the command describes (the
// sanitizers see a copy that does not hold them).
void be_reader(void*, uint32_t id, void* tlvs, uint32_t len) {
  if (id == WMI_PDEV_UTF_CMDID) {
    if (cmnos_thread_self_id() != (int32_t)WLAN_THREAD_RT) fail("the factory-test command ran off WLAN RT");
    const auto* p = static_cast<const uint8_t*>(tlvs);
    uint32_t x = 0;
    for (uint32_t k = 0; k < len; ++k) x += p[k];
    g_sink = x;
    return;
  }
  if (cmnos_thread_self_id() != (int32_t)WLAN_THREAD_BE) fail("a BE-bound handler ran elsewhere");
  wmitlv_attributes a = {};
  if (wmitlv_get_attributes(id, WMITLV_INDEX_COUNT_ONLY, &a) != 0) fail("a command without row was run");
  const uint32_t n = a.num_tlvs;
  if (!n) return;
  if (!tlvs) fail("no TLV array for a row with TLVs");
  const auto* e = static_cast<const wmitlv_array_entry*>(tlvs);
  uint32_t x = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!e[i].ptr || wmitlv_get_attributes(id, i, &a) != 0) continue;
    uint32_t bytes = a.size;
    if (a.array || a.count != WMITLV_COUNT_ONE) bytes = a.size * (a.array ? e[i].count : a.count);
    const uint8_t* p = static_cast<const uint8_t*>(e[i].ptr);
    for (uint32_t k = 0; k < bytes; ++k) x += p[k];
  }
  g_sink = x;
}

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (!test_boot::os_boot({.tag = "fuzz"})) fail("no system timer");
  g_htc_ops.register_service = [](htc_handle_t, htc_service*) {};
  g_htc_ops.recv_buf_reserve = [](htc_handle_t, uint32_t) {};
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    if (cmnos_thread_self_id() != (int32_t)WLAN_THREAD_RT) fail("a buffer went back to HTC off WLAN RT");
    g_returned++;
    g_returned_buf = b;
  };
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  cmnos_threads_create();
  if (!sim::wait_idle()) fail("threads not idle");
  const bool ok = test_boot::run_on(WLAN_THREAD_RT, [] {
    fuzz_wmi::start(be_reader, WMI_DISPATCH_THREAD_BE);
  });
  if (!ok) fail("WMI start did not go idle");
  g_block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES];
}

uint32_t msg_id(const uint8_t* m, size_t n) {
  if (n < 4) return 0xffffffff;
  uint32_t id = m[0] | m[1] << 8 | m[2] << 16;
  if (id == 0 && n >= 8) id = m[4] | m[5] << 8 | m[6] << 16 | (uint32_t)m[7] << 24;
  return id;
}

// One command through HTC's receive callback: the buffer must come back once.
void via_htc(const uint8_t* m, size_t n, bool misalign) {
  std::memset(g_block, 0, WLAN_BUF_LARGE_BLOCK_BYTES);
  wlan_buf_block_set_kind(g_block, WLAN_BUF_KIND_DATA);
  g_desc = {};
  g_desc.block = g_block;
  g_desc.capacity = WLAN_BUF_LARGE_CAPACITY;
  uint8_t* const posted = g_block + WLAN_BUF_LARGE_DATA_OFFSET + (misalign ? 1 : 0);
  g_desc.data = posted + HTC_HDR_ROOM;
  std::memcpy(g_desc.data, m, n);
  g_desc.length = (uint16_t)n;
  g_returned = 0;
  g_returned_buf = nullptr;
  if (!test_boot::run_on(WLAN_THREAD_RT, [] { _WMI_htc_recv_cb(1, &g_desc); })) fail("not idle after a command");
  if (g_returned != 1 || g_returned_buf != &g_desc) fail("the command buffer did not come back to HTC once");
  if (g_desc.data != posted) fail("the command buffer came back with its data pointer moved");
}

// One command through the WLAN-service server's entry (its own bytes; a
// BE-bound one travels as a copy).
void via_wls(const uint8_t* m, size_t n) {
  static std::vector<uint8_t> bytes;
  bytes.assign(m, m + n);
  static int r;
  if (!test_boot::run_on(WLAN_THREAD_RT, [] { r = _WMI_wls_cmd_input(bytes.data(), (uint32_t)bytes.size()); }))
    fail("not idle after a command");
  if (r != 1) fail("the WLAN-service server lost its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wmi_be", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  size_t off = 0;
  while (off + 4 <= size) {
    const uint8_t flags = data[off];
    const uint8_t advance_ms = data[off + 1];
    size_t n = data[off + 2] | data[off + 3] << 8;
    off += 4;
    if (n > size - off) n = size - off;
    if (n > WMI_MAX_MSG_LEN) n = WMI_MAX_MSG_LEN;
    const uint8_t* m = data + off;
    off += n;
    if (msg_id(m, n) == WMI_FORCE_FW_HANG_CMDID) continue;
    if (flags & 2)
      via_wls(m, n);
    else
      via_htc(m, n, flags & 1);
    if (advance_ms) {
      sim::clock_advance_us((uint64_t)advance_ms * 1000);
      if (!sim::wait_idle()) fail("not idle after the clock advanced");
    }
    if (g_wmi_svc_ctxt->outstanding != 0) fail("an event is still outstanding");
  }
  return 0;
}
