// Shared set-up of the copy-engine, HIF and pipe tests.
//
//   CeFixture: the OS layer and the nine WLAN threads on the virtual clock,
//     firmware memory whose physical addresses carry bit 36, the copy-engine
//     model with an interrupt path, the platform's default pipe tables, and
//     the copy-engine, pipe and HIF tables installed.
//
// Interrupt path: the model raises line 8 + e; a stand-in interrupt thread
// hands the line to the engine's owner thread (flags 0x20 "WLAN RT", 0x10
// "WLAN BE", demultiplexing engines "WLAN BE") as a thread message whose
// handler runs the engine's DSR (_CE_per_engine_handler), the way the
// interrupt layer will run it once the copy-engine rows are bound. The
// engines' own re-raises of their signal bit take the same path.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "dal.h"
#include "hostif/ce/copy_engine.h"
#include "os/cmnos_intr.h"
#include "hostif/ce/hif.h"
#include "hostif/ce/pipecfg_api.h"
#include "hw/sim_ce.h"
#include "hw/sim_hw.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "tests/support/fw_boot.h"
#include "tovu.h"

namespace ce_test {

using test_boot::kRunMsgId;          // runs a test body in a WLAN thread
constexpr uint32_t kCeDsrMsgId = 24;  // runs an engine's DSR (the interrupt's work)
constexpr uint32_t kMiscDsrMsgId = 23;

// The platform's default pipe configuration (owner bits included).
inline void platform_default_tables() {
  static const uint32_t cfg[12][5] = {
      {2, 32, 2048, 0x20}, {1, 32, 2048, 0x10},  {1, 64, 2048, 0x20}, {2, 32, 2048, 0x20},
      {2, 256, 256, 0x18}, {2, 1024, 64, 0x18},  {3, 32, 16384, 0xF0}, {4, 0, 0, 0x08},
      {1, 32, 2048, 0x10}, {1, 32, 2048, 0x10},  {1, 32, 2048, 0x10}, {1, 32, 2048, 0xF0},
  };
  for (uint32_t p = 0; p < 12; ++p)
    pipecfg_target_ce_config[p] = {p, cfg[p][0], cfg[p][1], cfg[p][2], cfg[p][3], 0};
}

// Delivery marks of the interrupt router: one message per (thread, engine) in flight.
inline std::atomic<bool>& ce_pending(uint32_t thread, uint32_t engine) {
  static std::atomic<bool> p[CMNOS_THREAD_COUNT][CE_COUNT + 1];
  return p[thread][engine];
}
inline void ce_dsr_handler(void*, uint32_t, uint64_t val, void*, void*) {
  ce_pending((uint32_t)cmnos_thread_self_id(), (uint32_t)val).store(false);
  _CE_per_engine_handler((uint32_t)val, nullptr);
}
inline void misc_dsr_handler(void*, uint32_t, uint64_t, void*, void*) {
  ce_pending((uint32_t)cmnos_thread_self_id(), CE_COUNT).store(false);
  _CE_misc_handler(nullptr);
}

// The stand-in interrupt controller: a thread of the RTOS stand-in that
// delivers raised lines to their threads.
class IrqRouter {
 public:
  static IrqRouter& get() {
    static IrqRouter* r = new IrqRouter();
    return *r;
  }
  void start() {
    tovu_anysignal_init(&sig_);
    tovu_thread_attr_t attr;
    tovu_thread_attr_init(&attr);
    tovu_thread_attr_setname(&attr, "ce_irq");
    tovu_thread_t tid;
    ASSERT_EQ(TOVU_EOK, tovu_thread_create(&tid, &attr, [](void*) { get().loop(); }, nullptr));
  }
  // Line 8 + e (owner chosen from the pipe flags) or the error line.
  void raise_line(uint32_t id) {
    if (id == sim::ce::kErrorIrqId) {
      push({WLAN_THREAD_RT, 0xff});
      return;
    }
    uint32_t e = id - 8;
    push({owner_of(e), e});
  }
  void raise_on(uint32_t thread, uint32_t e) { push({thread, e}); }
  static uint32_t owner_of(uint32_t e) {
    uint32_t f = pipecfg_target_ce_config[e].flags;
    if ((f & 0xF0) == 0xF0) return WLAN_THREAD_BE;
    if (f & 0x20) return WLAN_THREAD_RT;
    return WLAN_THREAD_BE;
  }
  std::atomic<uint32_t> delivered{0};

 private:
  struct Item {
    uint32_t thread;
    uint32_t engine;  // 0xff: the error line
  };
  void push(Item it) {
    if (ce_pending(it.thread, it.engine == 0xff ? CE_COUNT : it.engine).exchange(true)) return;
    {
      std::lock_guard<std::mutex> g(m_);
      q_.push_back(it);
    }
    tovu_anysignal_set(&sig_, 1);
  }
  [[noreturn]] void loop() {
    for (;;) {
      tovu_anysignal_wait(&sig_, 1);
      tovu_anysignal_clear(&sig_, 1);
      for (;;) {
        Item it;
        {
          std::lock_guard<std::mutex> g(m_);
          if (q_.empty()) break;
          it = q_.front();
          q_.pop_front();
        }
        ++delivered;
        cmnos_thread_ctxt* t = wlan_thread_get(it.thread);
        if (it.engine == 0xff)
          cmnos_thread_msg_send_by_any(t, kMiscDsrMsgId, 0x1f, 0, nullptr, nullptr);
        else
          cmnos_thread_msg_send_by_any(t, kCeDsrMsgId, 0x1f, it.engine, nullptr, nullptr);
      }
    }
  }
  tovu_anysignal_t sig_;
  std::mutex m_;
  std::deque<Item> q_;
};

// A network buffer of the large class, from firmware memory (arena 3).
struct TestBuf {
  wlan_buf_desc* desc;
  uint8_t* block;
};

class CeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    {
      std::lock_guard<std::mutex> g(rec_m());
      rx_log().clear();
      tx_log().clear();
    }
    ASSERT_TRUE(test_boot::os_boot(kArenas));
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(kCeDsrMsgId, ce_dsr_handler);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(kMiscDsrMsgId, misc_dsr_handler);
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
    // The engines bind their lines and the error source through the OS
    // layer's interrupts.
    cmnos_intr_infra_init();

    sim::ce::reset();
    IrqRouter::get().start();
    sim::ce::set_irq_handler([](uint32_t id) { IrqRouter::get().raise_line(id); });
    sim::ce::set_room_fn([this](uint64_t pa) { return room_of(pa); });
    // The platform's record for the copy engines: its interrupt controller
    // is the router; a test adds what else it needs before the first use.
    plat_ops() = {};
    plat_ops().engine_signal = [](cmnos_thread_ctxt* t, uint32_t e) { IrqRouter::get().raise_on(t->index, e); };
    ce_plat_register(&plat_ops());

    platform_default_tables();
    pipecfg_module_install(HIF_BUS_TYPE_CE);
    g_pipecfg_ops.apply_service_map();
    ce_module_install();
    hif_module_install(HIF_BUS_TYPE_CE);
  }

  // Firmware memory the copy engines reach: every area carries the host bit.
  static constexpr test_boot::arena_layout kArenas = {"hostif", 0x200000, true, test_boot::kHostStaticPhys};
  // The test's stand-in of the platform's record (hostif/ce/ce_ops.h).
  static ce_plat_ops& plat_ops() {
    static ce_plat_ops ops;
    return ops;
  }


  // Runs `body` in WLAN thread `idx` and waits until everything is idle.
  static void run_on(uint32_t idx, std::function<void()> body) { ASSERT_TRUE(test_boot::run_on(idx, std::move(body))); }
  // Runs `body` on a plain thread (for bodies that assert: the thread parks).
  static void run_plain(std::function<void()> body) { ASSERT_TRUE(test_boot::run_in_thread(std::move(body), "ce_test")); }

  // A large network buffer: 2208-byte block, data at +32, 2176 bytes.
  TestBuf new_buf() {
    auto* d = static_cast<wlan_buf_desc*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_buf_desc)));
    auto* block = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, WLAN_BUF_LARGE_BLOCK_BYTES));
    d->block = block;
    wlan_buf_block_set_kind(block, WLAN_BUF_KIND_DATA);
    d->data = block + WLAN_BUF_LARGE_DATA_OFFSET;
    d->capacity = WLAN_BUF_LARGE_CAPACITY;
    std::lock_guard<std::mutex> g(rooms_m_);
    uint64_t pa = convert_virt_to_phys((uintptr_t)d->data);
    ends_[pa] = pa + WLAN_BUF_LARGE_CAPACITY;
    return {d, block};
  }
  // Room left in a test buffer from a physical address on.
  uint32_t room_of(uint64_t pa) {
    std::lock_guard<std::mutex> g(rooms_m_);
    auto it = ends_.upper_bound(pa);
    if (it == ends_.begin()) return 0xffff;
    --it;
    return pa < it->second ? (uint32_t)(it->second - pa) : 0xffff;
  }

  // Firmware-side records of what HIF delivered.
  struct Rx {
    uint32_t pipe;
    int32_t thread;
    std::vector<std::vector<uint8_t>> msgs;  // one per buffer of the batch
  };
  struct Tx {
    wlan_buf_desc* buf;
    int32_t thread;
  };
  static std::mutex& rec_m() {
    static std::mutex m;
    return m;
  }
  static std::vector<Rx>& rx_log() {
    static std::vector<Rx> v;
    return v;
  }
  static std::vector<Tx>& tx_log() {
    static std::vector<Tx> v;
    return v;
  }
  // HTC's callbacks as the tests stand them in: record, and give every
  // received buffer straight back to the pipe.
  static void htc_recv(uint32_t pipe, uint32_t, wlan_buf_desc* chain, void*, uint32_t) {
    Rx r{pipe, cmnos_thread_self_id(), {}};
    for (wlan_buf_desc* b = chain; b;) {
      r.msgs.emplace_back(b->data, b->data + b->length);
      wlan_buf_desc* next = b->next;
      b->next = nullptr;
      HIF_return_recv_buf(HIF_get_context(), pipe, b);
      b = next;
    }
    std::lock_guard<std::mutex> g(rec_m());
    rx_log().push_back(std::move(r));
  }
  static void htc_send_done(wlan_buf_desc* buf, void*, uint32_t) {
    std::lock_guard<std::mutex> g(rec_m());
    tx_log().push_back({buf, cmnos_thread_self_id()});
  }
  void register_htc() {
    HIF_CALLBACK cb = {htc_send_done, htc_recv, this};
    g_hif_ops.register_callbacks(HIF_get_context(), &cb);
  }

  std::mutex rooms_m_;
  std::map<uint64_t, uint64_t> ends_;
};

inline std::vector<uint8_t> pattern(uint32_t len, uint32_t seed) {
  std::vector<uint8_t> v(len);
  for (uint32_t i = 0; i < len; ++i) v[i] = (uint8_t)(seed * 131 + i * 7 + (i >> 8));
  return v;
}

}  // namespace ce_test
