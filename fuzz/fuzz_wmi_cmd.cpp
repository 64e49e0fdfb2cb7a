// Fuzz target of WMI command dispatch and TLV checking. The WMI service is
// brought up once over a test double of HTC's operations (service 0x100
// connected on endpoint 1), with every command that has a descriptor row
// reachable through a no-op table. Input:
//   byte 0  bit 0: place the message one byte off alignment
//           bit 1: run the TLV checker alone (bytes 1-2 pick the descriptor row)
//   rest    the WMI message as HTC delivers it (header word, TLVs), any id,
//           extended ids included.
// No host bytes may end in an assert or a sanitizer finding. The recovery
// test command (0x1d008) is skipped: a host asking for a crash gets one.
// Everything runs on the fuzzer's thread under the default fatal handler, so
// an assert aborts with its file and line (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "os/plat_mem_region.h"
#include "fuzz/fuzz_history.h"
#include "fuzz_wmi_boot.h"
#include "tests/support/fw_boot.h"

namespace {

uint8_t* g_block;

void nop(void*, uint32_t, void*, uint32_t) {}

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::arenas_setup({.tag = "fuzz"});
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  fuzz_wmi::start(nop, WMI_DISPATCH_THREAD_RX);
  g_block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wmi_cmd", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  if (mode & 2) {
    if (size < 2) return 0;
    const uint32_t id = fuzz_wmi::ids[(data[0] | data[1] << 8) % fuzz_wmi::ids.size()];
    data += 2, size -= 2;
    if (size > WMITLV_PAD_ROOM) size = WMITLV_PAD_ROOM;
    std::vector<uint8_t> buf(WMITLV_PAD_ROOM);
    std::memcpy(buf.data(), data, size);
    wmitlv_array_entry* arr;
    wmitlv_check_and_pad_tlvs(buf.data(), (uint32_t)size, id, &arr, WMITLV_PAD_ROOM);
    return 0;
  }
  if (size > WMI_MAX_MSG_LEN) size = WMI_MAX_MSG_LEN;
  if (size >= 4) {
    uint32_t id = (data[0] | data[1] << 8 | data[2] << 16);
    if (id == 0 && size >= 8) id = data[4] | data[5] << 8 | data[6] << 16 | (uint32_t)data[7] << 24;
    if (id == WMI_FORCE_FW_HANG_CMDID) return 0;
  }
  std::memset(g_block, 0, WLAN_BUF_LARGE_BLOCK_BYTES);
  wlan_buf_block_set_kind(g_block, WLAN_BUF_KIND_DATA);
  wlan_buf_desc d{};
  d.block = g_block;
  d.capacity = WLAN_BUF_LARGE_CAPACITY;
  d.data = g_block + WLAN_BUF_LARGE_DATA_OFFSET + 8 + (mode & 1);
  std::memcpy(d.data, data, size);
  d.length = (uint16_t)size;
  WMI_DispatchCmd(1, &d);
  return 0;
}
