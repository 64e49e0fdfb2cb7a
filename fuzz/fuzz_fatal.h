// How a fuzz target ends on a fatal error of the firmware: as a crash that
// names the file and line of the failure.
//
// A target that runs the firmware on the fuzzer's own thread keeps the
// platform stand-in's default fatal handler: it prints "FATAL ERROR:
// file:line: reason" (an assert's reason names its file, function and line)
// and aborts, which libFuzzer reports as a crash. Such a target must not
// switch the fatal test mode on: its handler parks the failing thread, which
// would be the fuzzer's own.
//
// A target whose firmware runs on threads of its own (booted through the
// process entry) switches the test mode on, so that a failing firmware
// thread parks instead of ending the process in the middle of a request, and
// calls fuzz_fatal_check after every request: it prints every fatal record
// and the crash reason and aborts.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"

inline void fuzz_fatal_check(const char* what) {
  const auto records = sim::fatal_records();
  if (records.empty()) return;
  std::fprintf(stderr, "%s: fatal error in the firmware\n", what);
  for (const auto& f : records)
    std::fprintf(stderr, "  FATAL ERROR: %s:%u: %s (0x%x 0x%x 0x%x)\n", f.file.c_str(), f.line, f.fmt.c_str(), f.args[0],
                 f.args[1], f.args[2]);
  std::fprintf(stderr, "  crash reason: %s\n", cmnos_assert_reason());
  std::fflush(stderr);
  std::abort();
}
