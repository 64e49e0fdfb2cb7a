// Inside of the hardware stand-in, shared by the bus and its device models.
#pragma once
#include <atomic>
#include <mutex>

#include "hwio.h"

namespace sim::hw::detail {

// The bus lock: recursive (a hook may reach the bus again, for example
// through an interrupt it raises), and cheap when nobody else holds it, since
// every access to a hooked register takes it. A waiter spins briefly and then
// sleeps until the owner lets go.
class BusLock {
 public:
  void lock() {
    const void* me = self();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    const void* none = nullptr;
    while (!owner_.compare_exchange_weak(none, me, std::memory_order_acquire, std::memory_order_relaxed)) {
      for (int spin = 0; spin < 64 && owner_.load(std::memory_order_relaxed); ++spin) relax();
      if (const void* cur = owner_.load(std::memory_order_relaxed)) {
        waiters_.fetch_add(1, std::memory_order_relaxed);
        owner_.wait(cur, std::memory_order_relaxed);
        waiters_.fetch_sub(1, std::memory_order_relaxed);
      }
      none = nullptr;
    }
  }
  void unlock() {
    if (depth_) {
      --depth_;
      return;
    }
    owner_.store(nullptr, std::memory_order_release);
    if (waiters_.load(std::memory_order_relaxed)) owner_.notify_all();
  }

 private:
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  static const void* self() {
    static thread_local char token;
    return &token;
  }
  std::atomic<const void*> owner_{nullptr};
  std::atomic<int> waiters_{0};
  unsigned depth_ = 0;  // nested holds of the owner beyond the first
};

// The bus lock; hooks run under it and may peek and poke.
extern BusLock bus_lock;
inline BusLock& lock() { return bus_lock; }
// The window's words (kWindowSize / 4 of them), for device models that read
// and write their own registers without the bus (as peek and poke do).
inline constexpr uint32_t* window_words = hwio_window_words;
// Counts the window writes that no hook sees (poke, a bus reset): a model
// that keeps something derived from its registers between hooked writes
// looks at it to know when to derive it again.
extern std::atomic<uint32_t> unhooked_writes;
// A model publishes the memory it wrote (a descriptor, a buffer) before it
// moves an index the firmware reads, as a device's DMA does: the poke is a
// release store and the peek an acquire load, pairing with the firmware's
// register accesses (hwio.h).
inline uint32_t window_peek(uint32_t offset) {
  return std::atomic_ref<uint32_t>(window_words[offset >> 2]).load(std::memory_order_acquire);
}
inline void window_poke(uint32_t offset, uint32_t value) {
  std::atomic_ref<uint32_t>(window_words[offset >> 2]).store(value, std::memory_order_release);
}
// Sets bits of a window word atomically (a write-1-to-clear word that the
// firmware may clear at the same time, without the lock).
inline void window_or(uint32_t offset, uint32_t bits) {
  std::atomic_ref<uint32_t>(window_words[offset >> 2]).fetch_or(bits, std::memory_order_relaxed);
}
// Installs the bring-up model's hooks (called by the bus at first use and on reset).
void bringup_install();
// Installs the coexistence-interface model's hooks (with the bring-up model).
void coex_install();
// The WLAN core lost power (the bring-up model's sleep): every copy-engine
// register is back at its reset value, halt requests included. The host's
// side of the engines (its posted buffers and queued sends) stays.
void ce_power_on_reset();
}  // namespace sim::hw::detail
