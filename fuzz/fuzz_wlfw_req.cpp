// Fuzz target of the host control service: the firmware is booted once; each
// input is one request from a connected host client, its first byte choosing
// the request id (0x20 to 0x53) and the rest being the TLV bytes. Every input
// must be answered or refused without a fatal error or a hang (virtual time
// runs on after each, and a request callback that never returns is a
// failure); the service
// state carries over from input to input, so sequences reach later states.
// A fatal error is reported with its file and line (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "platform/plat_main.h"

namespace {
int g_conn = 0;
// The inputs since boot, in order: the service state carries over, so a
// failure is reproduced by the sequence, which is printed with it.
std::vector<std::vector<uint8_t>> g_history;

[[noreturn]] void fail_with_history() {
  const size_t first = g_history.size() > 64 ? g_history.size() - 64 : 0;
  std::fprintf(stderr, "the last %zu inputs since boot, oldest first:\n", g_history.size() - first);
  for (size_t i = first; i < g_history.size(); ++i) {
    std::fprintf(stderr, "  ");
    for (uint8_t b : g_history[i]) std::fprintf(stderr, "%02x", b);
    std::fprintf(stderr, "\n");
  }
  // The whole sequence, one file per input, where the environment asks.
  if (const char* dir = std::getenv("FUZZ_HISTORY_DIR")) {
    for (size_t i = 0; i < g_history.size(); ++i) {
      char path[512];
      std::snprintf(path, sizeof path, "%s/%06zu", dir, i);
      if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(g_history[i].data(), 1, g_history[i].size(), f);
        std::fclose(f);
      }
    }
  }
  std::abort();
}
// Virtual time after each request: four steps of 250 ms, past the cold-boot
// calibration's 200 ms sleep.
constexpr uint32_t kAdvanceSteps = 4;
constexpr uint64_t kAdvanceStepUs = 250000;

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(0x45, 0)) {
    std::fprintf(stderr, "host control service not registered\n");
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wlfw_req", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size == 0) return 0;
  g_history.emplace_back(data, data + size);
  if (g_conn <= 0) {
    g_conn = sim::xri_host_connect(0x45, 0);
    if (g_conn <= 0) return 0;
  }
  uint16_t id = (uint16_t)(0x20 + data[0] % 0x34);
  std::vector<uint8_t> body(data + 1, data + size);
  const uint32_t no = sim::xri_host_post(g_conn, id, body);
  if (!no) {
    // The service went away (a stop request): nothing more can be sent.
    std::fprintf(stderr, "request 0x%x not delivered\n", id);
    fail_with_history();
  }
  // Virtual time runs on after each request, so that a handler that waits
  // on the clock (the shutdown waits for the cold-boot calibration's sleep)
  // is answered and the next inputs reach further.
  if (!sim::wait_idle()) {
    std::fprintf(stderr, "request 0x%x: not idle\n", id);
    fail_with_history();
  }
  for (uint32_t step = 0; step < kAdvanceSteps; ++step) {
    sim::clock_advance_us(kAdvanceStepUs);
    if (!sim::wait_idle()) {
      std::fprintf(stderr, "request 0x%x: not idle after the clock advanced\n", id);
      fail_with_history();
    }
  }
  sim::XriHostReqResult r = sim::xri_host_request_result(no);
  char what[32];
  std::snprintf(what, sizeof what, "request 0x%x", id);
  fuzz_fatal_check(what);
  if (!r.decoded && !r.answered) {
    // Everything is idle and the request's callback has not returned: it
    // waits for something that never comes, a failure of the harness or
    // the firmware, not an input to pass over.
    std::fprintf(stderr, "request 0x%x: the request callback never returned\n", id);
    fail_with_history();
  }
  // Every request the service handles is answered, unless it is one it does not handle.
  if (r.decoded && r.cb_result == 0 && !r.answered) {
    std::fprintf(stderr, "request 0x%x handled without a response\n", id);
    fail_with_history();
  }
  (void)sim::xri_host_take(g_conn);
  return 0;
}
