// Shared set-up of the WMI tests: the OS layer, the WMI service over a
// test double of HTC's operation table, and command buffers shaped like
// HTC receive buffers (data 8 bytes past the block's data area).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_tlv.h"
#include "os/test_thread_util.h"

namespace wmi_test {

struct FakeHtc {
  htc_service* svc = nullptr;
  uint32_t reserve = 0;
  std::vector<wlan_buf_desc*> returned;
  std::vector<wmi_event_buf*> sent;
  bool complete_at_once = false;
};
inline FakeHtc& fake() {
  static FakeHtc f;
  return f;
}

inline void install_fake_htc() {
  g_htc_ops.register_service = [](htc_handle_t, htc_service* s) { fake().svc = s; };
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc* b) { fake().returned.push_back(b); };
  g_htc_ops.recv_buf_reserve = [](htc_handle_t, uint32_t n) { fake().reserve = n; };
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) -> int {
    auto* ev = reinterpret_cast<wmi_event_buf*>(b);
    fake().sent.push_back(ev);
    if (fake().complete_at_once) _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
}

// The host connects service 0x100 on endpoint 1, as HTC's CONNECT would.
inline void connect_wmi() {
  ASSERT_NE(nullptr, fake().svc);
  fake().svc->connect(fake().svc, 1, nullptr, 0, nullptr, nullptr);
}

// Completes every event the fake HTC holds.
inline void complete_all() {
  for (auto* ev : fake().sent) _WMI_SendCompleteHandler(1, &ev->buf);
  fake().sent.clear();
}

// A WMI message in a buffer shaped like an HTC receive buffer.
struct CmdBuf {
  std::vector<uint8_t> block = std::vector<uint8_t>(WLAN_BUF_LARGE_BLOCK_BYTES + 8, 0);
  wlan_buf_desc d{};
  CmdBuf(const std::vector<uint8_t>& msg, uint32_t misalign = 0) {
    uint8_t* base = block.data();
    while (((uintptr_t)base & 7u) != 0) ++base;
    d.block = base;
    wlan_buf_block_set_kind(base, WLAN_BUF_KIND_DATA);
    d.capacity = WLAN_BUF_LARGE_CAPACITY;
    d.data = base + WLAN_BUF_LARGE_DATA_OFFSET + HTC_HDR_ROOM + misalign;
    std::memcpy(d.data, msg.data(), msg.size());
    d.length = (uint16_t)msg.size();
  }
};

// Little-endian message building.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  Bytes& tlv(uint32_t tag, uint32_t len) { return u32(tag << 16 | len); }
  Bytes& zeros(uint32_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Bytes& cat(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
};
inline Bytes cmd(uint32_t id) { return Bytes().u32(id); }
inline uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

class WmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    thread_test::os_boot();
    fake() = FakeHtc{};
    install_fake_htc();
    _WMI_Init(nullptr);
    connect_wmi();
  }
};

}  // namespace wmi_test
