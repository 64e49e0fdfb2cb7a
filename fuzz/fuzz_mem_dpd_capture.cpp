// Fuzz target of the memory-DPD processing: any capture words (the
// loopback samples of the air) through processDataMemDpd under any
// training configuration. Nothing may divide by zero, shift out of range,
// overflow a signed value or index out of bounds, and the scan ends.
// The capture holds at most kCaptureBytes of sample records at its start
// (filler records after them), so that one input costs a short scan rather
// than the whole buffer's worth of samples: the stages' arithmetic on a
// sample is the same whichever record carries it.
// Input:
//   byte 0       bit 0 self-equalisation, bit 1 wide bandwidth, bit 2 SoC
//                0x40060000, bit 3 the words repeat over the capture,
//                bit 4 register access refused while the capture's records
//                are read (they read as blocked words; the filler after them
//                reads normally)
//   byte 1       RX-IQ term mask
//   byte 2       tap spacing (signed)
//   byte 3       post-DPD scaling (signed, added to 512)
//   bytes 4-7    kernel mask (little-endian)
//   bytes 8-     capture words from the first record on (cut to the
//                capture; the rest of the buffer holds filler records)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "hw/sim_phy_mdpd.h"
#include "os/whal_reg_write.h"

namespace {
namespace md = sim::hw::mdpd;
constexpr size_t kHeader = 8;
constexpr size_t kCaptureBytes = 1024;
uint32_t g_ver;
halphy_cal_dev_ops g_dev;
halphy_cal_ops g_ops;
// Register access asks while the capture's records are read.
uint32_t g_refusals;
int refuse() {
  if (!g_refusals) return 1;
  --g_refusals;
  return 0;
}
const whal_reg_pd_ops kRefuse = {refuse};
std::vector<uint8_t> g_store;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dev.hw_version = [] { return g_ver; };
  g_ops.dev = &g_dev;
  halphy_cal_register_ops(&g_ops);
  g_store.resize(md::kBufferBytes + 256);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  uint8_t* buf = g_store.data() + ((128 - (reinterpret_cast<uintptr_t>(g_store.data()) & 127)) & 127);
  md::fill(buf, md::kBufferBytes);
  const uint8_t flags = data[0];
  const uint8_t* words = data + kHeader;
  const size_t n = size - kHeader;
  uint8_t* first = buf + 128;
  const size_t room = kCaptureBytes;
  if (n > 0) {
    if (flags & 8) {
      for (size_t o = 0; o < room; o += n) memcpy(first + o, words, n < room - o ? n : room - o);
    } else {
      memcpy(first, words, n < room ? n : room);
    }
  }
  memDpdConfig_ = {};
  memDpdConfig_.enable_self_eql = flags & 1;
  memDpdConfig_.rxIQMask = data[1];
  memDpdConfig_.mem_tap_spacing = (int8_t)data[2];
  memDpdConfig_.postDpdScaling = 512 + (int8_t)data[3];
  memcpy(&memDpdConfig_.memKernelMask, data + 4, 4);
  memset(dpdmemtrain_, 0, sizeof(dpdmemtrain_));
  dpdmemtrain_[0].memcap = buf;
  dpdmemtrain_[0].wideBw = (flags >> 1) & 1;
  g_ver = (flags & 4) ? 0x40060000 : 0x40010000;
  if (flags & 16) {
    g_refusals = kCaptureBytes / md::kRecordBytes;
    whal_reg_pd_register(&kRefuse);
  }
  processDataMemDpd(0);
  whal_reg_pd_register(nullptr);
  return 0;
}
