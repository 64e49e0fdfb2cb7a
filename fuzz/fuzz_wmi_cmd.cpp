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
#include "tests/support/fw_boot.h"

namespace {

std::vector<uint32_t> g_ids;
std::vector<wmi_dispatch_entry> g_rows;
wmi_dispatch_table g_table;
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
  _WMI_Init(nullptr);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_pktlog_dispatch_table);
  // Every descriptor row: the shared ones and those the tables brought.
  const auto add = [](const uint32_t* words, uint32_t count) {
    for (uint32_t w = 0; w < count; w += 1 + (words[w] >> 24)) {
      g_ids.push_back(words[w] & 0xffffff);
      g_rows.push_back({nop, g_ids.back(), 0});
    }
  };
  add(wmitlv_desc, wmitlv_desc_words);
  for (const wmitlv_desc_block* b = wmitlv_desc_blocks(); b; b = b->next) add(b->words, b->word_count);
  g_table = {nullptr, 0, 0, (uint32_t)g_rows.size(), g_rows.data(), WMI_DISPATCH_THREAD_RX};
  _WMI_RegisterDispatchTable(&g_table);
  g_block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  if (mode & 2) {
    if (size < 2) return 0;
    const uint32_t id = g_ids[(data[0] | data[1] << 8) % g_ids.size()];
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
