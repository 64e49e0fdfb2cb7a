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
#include <deque>
#include <unordered_set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halphy/halphy_api.h"

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "hostif/ce/ce_thread.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/pktlog.h"
#include "hostif/htt/htt_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/fw_boot.h"
#include "wal/core/wal_soc_dev_hw.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_api.h"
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
// virtual time with the nine WLAN threads, the interrupt controller set up
// on a two-MAC hardware version (the lower MAC's attach at WMI init unmasks
// MAC interrupts), a test double of HTC's operations that completes every
// event at once, the device context made and WMI initialised over it with
// its HTC service connected. The caller registers its command tables, then
// sends WMI init.
//
// Every command reaches WMI_DispatchCmd on "WLAN RT", as HTC's receive
// hands it over on the device: the dispatcher runs a table of "WLAN RT" in
// place and posts one of "WLAN BE" there, so every handler runs on the
// thread its table names. Each command ends with the firmware idle; a
// failing WLAN thread parks (the fatal test mode) and the command's end
// reports it as a crash (fuzz_fatal.h).
namespace fuzz_wmi {

// The receive buffers the commands arrive in, as HTC's: a command takes a
// free one and the firmware gives it back through HTC's return operation
// (at once, or later when it keeps the buffer, as the management and beacon
// transmits do until the frame's completion, which these targets' MAC never
// gives). A command that finds none free gets a new one: the host's side
// has buffers enough.
struct cmd_buf {
  wlan_buf_desc desc;
  uint8_t* block;
};
inline std::deque<cmd_buf> cmd_bufs;
inline std::unordered_set<wlan_buf_desc*> cmd_bufs_ours;
inline std::vector<cmd_buf*> cmd_bufs_free;

inline void return_cmd_bufs(htc_handle_t, uint32_t, wlan_buf_desc* b) {
  while (b) {
    wlan_buf_desc* next = b->next;
    if (cmd_bufs_ours.count(b)) cmd_bufs_free.push_back(reinterpret_cast<cmd_buf*>(b));
    b = next;
  }
}
// The same return as the buffer layer calls it (wlan_buf_htc_register).
inline constexpr wlan_buf_htc_ops kCmdBufOps = {
    [](htc_ctxt*, uint32_t ep, wlan_buf_desc* b) { return_cmd_bufs(nullptr, ep, b); }, nullptr};
inline void make_cmd_bufs() { wlan_buf_htc_register(nullptr, &kCmdBufOps); }
inline cmd_buf& take_cmd_buf() {
  if (cmd_bufs_free.empty()) {
    cmd_bufs.push_back({{}, new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8]});
    cmd_bufs_ours.insert(&cmd_bufs.back().desc);
    return cmd_bufs.back();
  }
  cmd_buf* c = cmd_bufs_free.back();
  cmd_bufs_free.pop_back();
  return *c;
}

// Without the WLAN threads (`threads` false) every command runs in place on
// the caller's thread instead, and a fatal error aborts at once: for a
// target that drives a module's own calls in place between its commands.
inline bool in_place = false;

inline wlan_dev* start_device(bool threads = true) {
  in_place = !threads;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (threads) sim::fatal_set_test_mode(true);
  test_boot::os_boot({.tag = "fuzz"});
  cmnos_intr_infra_init();
  sim::hw::set_hw_version(0x40010000);
  halphy_test_phy_count = 2;  // both phys: the two-MAC version keeps two MACs
  g_htc_ops.return_buffers = return_cmd_bufs;
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  if (in_place) {
    wlan_dev* d = wlan_dev_init();
    _WMI_Init(d);
    _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
    return d;
  }
  // What the device's start registers for the threads before it makes them:
  // the lower MAC's and the host interface's thread slots and messages, the
  // device layer's (the vdev state changes and delete confirmations, the
  // peer layer's, the deauthentication of unknown stations).
  wal_soc_init();
  ce_thread_register();
  htc_thread_register();
  pktlog_thread_register();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_VDEV_STATE_CHANGE, _wlan_vdev_state_change_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_VDEV_DELETE_CONF, wlan_vdev_delete_conf_rcvd);
  wlan_peer_init();
  wlan_thread_msg_handler_register_var_len_buf(WLAN_THREAD_MSG_DEAUTH_UNKNOWN,
                                               wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr);
  cmnos_threads_create();
  if (!sim::wait_idle()) std::abort();
  wlan_dev* d = wlan_dev_init();
  _WMI_Init(d);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  htt_tgt_hif_svc_init();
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
  const auto init_cmd = [&] { dispatch_wlan_init_cmd(nullptr, WMI_INIT_CMDID, arr, (uint32_t)cmd.size() - 4); };
  if (wmitlv_check_and_pad_tlvs(buf.data(), (uint32_t)cmd.size() - 4, WMI_INIT_CMDID, &arr) == 0) {
    if (in_place) init_cmd();
    else if (!test_boot::run_on(WLAN_THREAD_RT, init_cmd)) std::abort();
  }
  fuzz_fatal_check("WMI init");
  if (!d->vdev_count) std::abort();
  make_cmd_bufs();
}

// The little-endian word at `p`, of the `avail` bytes left (missing bytes 0).
inline uint32_t word_at(const uint8_t* p, size_t avail) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4 && i < avail; ++i) w |= (uint32_t)p[i] << (8 * i);
  return w;
}

// Command `id` with `n` TLV bytes (cut to what a WMI message holds) in a
// free receive buffer, zeroed, through WMI's HTC receive on endpoint 1 on
// "WLAN RT"; the firmware idle after it and no thread failed.
inline void dispatch(uint32_t id, const uint8_t* tlvs, size_t n) {
  if (n > WMI_MAX_MSG_LEN - 4) n = WMI_MAX_MSG_LEN - 4;
  cmd_buf* c = &take_cmd_buf();
  uint8_t* block = c->block;
  std::memset(block, 0, WLAN_BUF_LARGE_BLOCK_BYTES);
  wlan_buf_block_set_kind(block, WLAN_BUF_KIND_DATA);
  wlan_buf_desc& d = c->desc;
  d = {};
  d.block = block;
  d.capacity = WLAN_BUF_LARGE_CAPACITY;
  d.data = block + WLAN_BUF_LARGE_DATA_OFFSET + HTC_HDR_ROOM;
  d.data[0] = (uint8_t)id;
  d.data[1] = (uint8_t)(id >> 8);
  d.data[2] = (uint8_t)(id >> 16);
  d.data[3] = 0;
  if (n) std::memcpy(d.data + 4, tlvs, n);
  d.length = (uint16_t)(n + 4);
  if (in_place) {
    // The dispatcher checks and runs the command; the buffer is free again after it.
    WMI_DispatchCmd(1, &d);
    cmd_bufs_free.push_back(c);
    return;
  }
  if (!test_boot::run_on(WLAN_THREAD_RT, [&] { _WMI_htc_recv_cb(1, &d); })) {
    std::fprintf(stderr, "command %#x: the firmware did not go idle\n", id);
    std::abort();
  }
  fuzz_fatal_check("command");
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
