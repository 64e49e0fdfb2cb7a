// libFuzzer target: diag subsystem 41 requests (commands 0 to 6) as the diag
// host sends them. The first input byte picks the command; the rest is the
// request body after the 4-byte subsystem header. Every request must get a
// response (or none for a null request) without reading past its end. The
// handler runs on the fuzzer's thread: a fatal error aborts with its file
// and line (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "fuzz/fuzz_fatal.h"
#include "os/wlan_dbglog_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    diagpkt_tbl_reg(&wlan_diag_subsys_tbl);
    return true;
  }();
  (void)once;
  if (size == 0) return 0;
  const uint16_t cmd = data[0] % WDIAG_CMD_COUNT;
  std::vector<uint8_t> body(data + 1, data + size);
  auto rsp = sim::diagpkt_subsys_request(WDIAG_SUBSYS_WLAN, cmd, body);
  if (!rsp || rsp->empty()) {  // every well-addressed request is answered
    std::fprintf(stderr, "diag subsystem 41 command %u (%zu bytes) not answered\n", cmd, body.size());
    std::abort();
  }
  return 0;
}
