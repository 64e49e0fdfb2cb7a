// bdf-gen: writes the default board-data file of wlan-sim (bdf_defaults.h).
//
//   bdf-gen OUTPUT
#include <cstdio>

#include "bdf_defaults.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bdf-gen OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> f = bdf_gen::default_board_file();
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
