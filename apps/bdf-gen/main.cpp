// bdf-gen: writes the default board-data file of wlan-sim (the host-side
// board-data builder's default image, host/bdf/bdf_image.h).
//
//   bdf-gen OUTPUT     writes the file (exit status 0, 1 when it cannot be written)
//   bdf-gen --help     this usage on standard output (exit status 0)
// Anything else is bad usage (exit status 2).
#include <cstdio>
#include <cstring>

#include "bdf/bdf_image.h"

namespace {
constexpr const char* kUsage =
    "usage: bdf-gen OUTPUT\n"
    "  writes wlan-sim's default board-data file (the documented defaults) to OUTPUT\n";
}

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option is never taken for a file name.
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> f = host::bdf::default_image();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "bdf-gen: writing %s failed\n", argv[1]);
    return 1;
  }
  std::printf("bdf-gen: %s, %zu bytes\n", argv[1], f.size());
  return 0;
}
