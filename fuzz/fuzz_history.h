// The inputs of a target that keeps the firmware's state from one input to
// the next (the firmware boots once, and runs on its own threads or in place
// on the fuzzer's), so that a failure that depends on what came before can
// be run again on its own:
//   FUZZ_HISTORY=<file>  every input is appended to <file> before it runs
//                        (a 4-byte little-endian length, then its bytes), so
//                        after a failure the file holds every input since
//                        the boot, the failing one last;
//   FUZZ_REPLAY=<file>   after its boot the target runs that file's inputs in
//                        order, as the fuzzer ran them, then exits with 0: a
//                        failure they led to happens again in a process of
//                        its own (the same boot, the same inputs, each ending
//                        with the firmware idle).
// Neither set: nothing is kept (CI's fuzz pass).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz_history {

inline FILE* g_out;
inline bool g_replaying;

// Appends the input to the history, when one is kept.
inline void record(const uint8_t* data, size_t size) {
  if (!g_out || g_replaying) return;
  const uint8_t len[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
  std::fwrite(len, 1, 4, g_out);
  if (size) std::fwrite(data, 1, size, g_out);
  std::fflush(g_out);  // the process may end in the firmware's next step
}

// Called once the firmware booted: opens the history, or runs a replay
// through `one` (the target's input function) and exits.
inline void start(const char* target, int (*one)(const uint8_t*, size_t)) {
  if (const char* path = std::getenv("FUZZ_REPLAY")) {
    FILE* in = std::fopen(path, "rb");
    if (!in) {
      std::fprintf(stderr, "%s: cannot read the replay %s\n", target, path);
      std::exit(1);
    }
    g_replaying = true;
    uint32_t count = 0;
    for (;;) {
      uint8_t len[4];
      if (std::fread(len, 1, 4, in) != 4) break;
      const size_t n = len[0] | len[1] << 8 | len[2] << 16 | (size_t)len[3] << 24;
      std::vector<uint8_t> input(n);
      if (n && std::fread(input.data(), 1, n, in) != n) {
        std::fprintf(stderr, "%s: the replay %s ends inside input %u\n", target, path, count);
        break;
      }
      one(input.data(), n);
      ++count;
    }
    std::fclose(in);
    std::fprintf(stderr, "%s: replayed %u inputs without a failure\n", target, count);
    std::exit(0);
  }
  if (const char* path = std::getenv("FUZZ_HISTORY")) {
    g_out = std::fopen(path, "wb");
    if (!g_out) {
      std::fprintf(stderr, "%s: cannot write the history %s\n", target, path);
      std::exit(1);
    }
  }
}

}  // namespace fuzz_history
