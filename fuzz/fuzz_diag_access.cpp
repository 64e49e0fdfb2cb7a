// Fuzz target of the host diagnostic access decoder and its checks: the
// firmware is booted to firmware ready once (memory regions filled); each
// input is a series of 13-byte accesses: kind (bit 0: write), offset (u32),
// memory type (u32), length (u32); or, with kind bit 7 set, the rest of the
// input as a raw TLV body of a read (bit 0 clear) or a write. Every access
// must be answered without a fatal error (reported with its file and line,
// fuzz_fatal.h); writes must always be refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/ctrl_diag.h"
#include "fuzz/fuzz_fatal.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_main.h"

namespace {
host::ctrl::WlfwClient* g_client = nullptr;

void boot() {
  using namespace host::ctrl;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(0x45, 0)) std::abort();
  g_client = new WlfwClient();
  if (!g_client->connect(0)) std::abort();
  if (!ctrl_bringup_steps(*g_client, BringupOptions()).ok) std::abort();
  if (!g_client->request(kCalReport, build_cal_report({})).success()) std::abort();
  // The cold-boot calibration ends with a sleep and then signals its end.
  ctrl_cold_boot_cal_wait();
}

uint32_t u32_at(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace host::ctrl;
  size_t off = 0;
  while (off < size) {
    uint8_t kind = data[off];
    bool write = kind & 1;
    Response r;
    if (kind & 0x80) {
      Bytes body(data + off + 1, data + size);
      off = size;
      r = g_client->request(write ? kDiagWrite : kDiagRead, body);
    } else {
      if (size - off < 13) break;
      const uint8_t* p = data + off;
      off += 13;
      uint32_t offset = u32_at(p + 1), type = u32_at(p + 5) % 16, len = u32_at(p + 9);
      if (write)
        r = g_client->request(kDiagWrite, build_diag_write(offset, type, Bytes(len % 6200, 0x5A)));
      else
        r = g_client->request(kDiagRead, build_diag_read(offset, type, len));
    }
    fuzz_fatal_check(write ? "diag write" : "diag read");
    if (!r.answered || (write && r.success())) {
      std::fprintf(stderr, "diag %s: answered %d success %d\n", write ? "write" : "read", r.answered, r.success());
      std::abort();
    }
  }
  return 0;
}
