// WMI as the fuzz targets start it. `start`, for the targets of the WMI
// service itself: the service initialised and its HTC service connected, the unit-test, block-ack and packet-log tables
// registered, and one more table that sends every other described command
// (the shared descriptor rows and those the tables brought) to `handler` on
// `thread`. Runs on the thread that is to own WMI. `start_device`,
// `init_device` and `dispatch`, for the targets of the device's command
// groups (below).
#pragma once
#include <stdint.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halphy/halphy_api.h"

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init.h"
#include "wmi/wmi_init.h"

namespace fuzz_wmi {

// The ids of the commands the last start described, in descriptor order.
inline std::vector<uint32_t> ids;

inline void start(wmi_cmd_handler handler, uint32_t thread) {
  static std::vector<wmi_dispatch_entry> rows;
  static wmi_dispatch_table table;
  _WMI_Init(nullptr);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_pktlog_dispatch_table);
  const auto add = [handler](const uint32_t* words, uint32_t count) {
    for (uint32_t w = 0; w < count; w += 1 + (words[w] >> 24)) {
      ids.push_back(words[w] & 0xffffff);
      rows.push_back({handler, ids.back(), 0});
    }
  };
  add(wmitlv_desc, wmitlv_desc_words);
  for (const wmitlv_desc_block* b = wmitlv_desc_blocks(); b; b = b->next) add(b->words, b->word_count);
  table = {nullptr, 0, 0, (uint32_t)rows.size(), rows.data(), thread};
  _WMI_RegisterDispatchTable(&table);
}

}  // namespace fuzz_wmi

// ---- the device-level command targets ----------------------------------------------
// The device as the WMI command-group targets drive it: the OS booted in
// virtual time, the interrupt controller set up on a two-MAC hardware
// version (the lower MAC's attach at WMI init unmasks MAC interrupts), a
// test double of HTC's operations that completes every event at once, the
// device context made and WMI initialised over it with its HTC service
// connected. The caller registers its command tables, then sends WMI init.
namespace fuzz_wmi {

// The buffer every dispatched command is built in (made by init_device).
inline uint8_t* block;

inline wlan_dev* start_device() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::os_boot({.tag = "fuzz"});
  cmnos_intr_infra_init();
  sim::hw::set_hw_version(0x40010000);
  halphy_test_phy_count = 2;  // both phys: the two-MAC version keeps two MACs
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  wlan_dev* d = wlan_dev_init();
  _WMI_Init(d);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  return d;
}

// WMI init with `init`'s configuration, as the host sends it; aborts when
// it made no vdev (every input would then be refused before it reaches the
// commands under test).
inline void init_device(wlan_dev* d, const wmi_host::InitCmd& init) {
  std::vector<uint8_t> cmd = wmi_host::build_init(init);
  std::vector<uint8_t> buf(WMITLV_PAD_ROOM);
  std::memcpy(buf.data(), cmd.data() + 4, cmd.size() - 4);
  wmitlv_array_entry* arr = nullptr;
  if (wmitlv_check_and_pad_tlvs(buf.data(), (uint32_t)cmd.size() - 4, WMI_INIT_CMDID, &arr) == 0)
    dispatch_wlan_init_cmd(nullptr, WMI_INIT_CMDID, arr, (uint32_t)cmd.size() - 4);
  if (!d->vdev_count) std::abort();
  block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8];
}

// The little-endian word at `p`, of the `avail` bytes left (missing bytes 0).
inline uint32_t word_at(const uint8_t* p, size_t avail) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4 && i < avail; ++i) w |= (uint32_t)p[i] << (8 * i);
  return w;
}

// Command `id` with `n` TLV bytes (cut to what a WMI message holds) through
// WMI_DispatchCmd on endpoint 1, in a zeroed data buffer.
inline void dispatch(uint32_t id, const uint8_t* tlvs, size_t n) {
  if (n > WMI_MAX_MSG_LEN - 4) n = WMI_MAX_MSG_LEN - 4;
  std::memset(block, 0, WLAN_BUF_LARGE_BLOCK_BYTES);
  wlan_buf_block_set_kind(block, WLAN_BUF_KIND_DATA);
  wlan_buf_desc d{};
  d.block = block;
  d.capacity = WLAN_BUF_LARGE_CAPACITY;
  d.data = block + WLAN_BUF_LARGE_DATA_OFFSET + 8;
  d.data[0] = (uint8_t)id;
  d.data[1] = (uint8_t)(id >> 8);
  d.data[2] = (uint8_t)(id >> 16);
  d.data[3] = 0;
  if (n) std::memcpy(d.data + 4, tlvs, n);
  d.length = (uint16_t)(n + 4);
  WMI_DispatchCmd(1, &d);
}

// An input as a sequence of commands: per command, byte 0 picks one of
// `ids`, byte 1 the length n of the TLV bytes that follow (at most the rest
// of the input).
template <size_t N>
inline void dispatch_sequence(const uint32_t (&ids)[N], const uint8_t* data, size_t size) {
  while (size >= 2) {
    const uint32_t id = ids[data[0] % N];
    size_t n = data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    dispatch(id, data, n);
    data += n, size -= n;
  }
}

}  // namespace fuzz_wmi
