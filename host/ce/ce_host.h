// The host end of the copy-engine pipes.
//
// The host owns its own memory (outside every firmware region, so its
// physical addresses carry no bit 36) and drives each pipe from its side:
// on a target-to-host pipe it keeps receive buffers posted and reaps what
// the firmware sent; on a host-to-target pipe it sends messages and reaps
// their completions. It talks only to the copy-engine model (sim/hw/sim_ce.h),
// never to firmware code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "capture/pcapng_capture.h"
#include "hw/sim_ce.h"

namespace host::ce {

class CeHost {
 public:
  // `slot_bytes`: size of each host buffer; `slots`: how many.
  explicit CeHost(uint32_t slot_bytes = 4096, uint32_t slots = 1024);

  // Opens the host side of a pipe: sets the engine's host interrupt enable.
  void open(uint32_t pipe);
  // Target to host: posts `count` receive buffers of `room` bytes (at most
  // the slot size). Returns how many were posted (limited by free slots).
  uint32_t post_rx(uint32_t pipe, uint32_t count, uint32_t room = 0);
  // Messages received on a pipe, in order; each buffer is posted again
  // unless `repost` is false.
  struct Message {
    std::vector<uint8_t> bytes;
    uint32_t transfer_id = 0;
    bool error = false;
    uint64_t ticks = 0;  // when the engine delivered it (sim::ce::Completion::ticks)
  };
  std::vector<Message> reap_rx(uint32_t pipe, bool repost = true);
  // The same without copies: `fn(bytes, nbytes, transfer_id, error)` sees
  // each message in place (bytes null for an error); then the buffers are
  // posted again, all at once. Returns how many it saw. No capture.
  template <typename F>
  uint32_t reap_rx_each(uint32_t pipe, F&& fn);
  // Host to target: queues one message (false when no host buffer is free).
  bool send(uint32_t pipe, const void* data, uint32_t len);
  // Sends every message of `msgs` in order as one batch (the engine sees
  // them together, see sim::ce::host_send_many); false, nothing sent, when
  // host memory for them runs out.
  bool send_many(uint32_t pipe, const std::vector<std::vector<uint8_t>>& msgs);
  // Queues `len` bytes the caller holds at `phys` (a buffer from alloc()):
  // sent as they are, and reap_tx leaves the buffer to the caller. No capture.
  void send_buffer(uint32_t pipe, uint64_t phys, uint32_t len);
  // Completed sends: {ok, failed} counts since the last call.
  struct TxResult {
    uint32_t ok = 0;
    uint32_t failed = 0;
  };
  TxResult reap_tx(uint32_t pipe);
  size_t tx_queued(uint32_t pipe) const;

  // The target's wake signal on the bus: how often it was raised, and the
  // host's wake handler (true when it is up; it is lowered).
  uint64_t wake_signals() const { return sim::ce::host_wakes(); }
  bool take_wake() { return sim::ce::host_take_wake(); }

  // Optional capture sink: called with the bytes of every message as it
  // crossed the copy engine, once per send (host to target) and once per
  // message reap_rx returns (target to host, errors excluded).
  using CaptureSink = std::function<void(uint32_t pipe, wlan_capture::Direction dir, const uint8_t* data, size_t len)>;
  void set_capture(CaptureSink sink) { capture_ = std::move(sink); }

  // Under the virtual clock, wait until the firmware is idle after every
  // doorbell the host rings (a send, posted or reposted receive buffers),
  // as a host that lets the target take each step before the next: how many
  // messages one interrupt finds, and so what the firmware sends back, then
  // depends on the host's steps and not on how threads interleave. Only for
  // a host end driven from outside the firmware's threads (wlan-sim); off by
  // default.
  void set_wait_for_target(bool on) { wait_for_target_ = on; }

  // Host memory for the memory-copy pipes.
  uint64_t alloc(uint32_t bytes);  // 0 when none is free
  void free(uint64_t phys);
  uint8_t* virt(uint64_t phys) const;
  uint32_t slot_bytes() const { return slot_bytes_; }

 private:
  uint32_t slot_bytes_;
  uintptr_t base_virt_ = 0;
  uint64_t base_phys_ = 0;
  std::vector<uint32_t> free_slots_;
  std::vector<sim::ce::HostSend> batch_;  // send_many's sends (storage kept)
  std::vector<sim::ce::RxPost> rx_batch_;  // receive buffers posted together (storage kept)
  std::vector<uint32_t> rx_room_;  // room of the posted receive buffers, by slot (0: none posted)
  uint32_t* rx_room_at(uint64_t phys) {
    const uint64_t slot = (phys - base_phys_) / slot_bytes_;
    return phys < base_phys_ || slot >= rx_room_.size() ? nullptr : &rx_room_[slot];
  }
  uint32_t rx_room(uint64_t phys) {
    const uint32_t* r = rx_room_at(phys);
    return r ? *r : 0;
  }
  void set_rx_room(uint64_t phys, uint32_t room) {
    if (uint32_t* r = rx_room_at(phys)) *r = room;
  }
  void let_target_run() const;
  bool wait_for_target_ = false;
  CaptureSink capture_;
  std::vector<sim::ce::Completion> done_;  // reused by the reaps
  std::vector<sim::ce::RxPost> reposts_;   // reused by reap_rx_each
};

// A send of send_buffer: its buffer stays the caller's.
constexpr uint64_t kCallerBufferCookie = 1ull << 63;

template <typename F>
uint32_t CeHost::reap_rx_each(uint32_t pipe, F&& fn) {
  sim::ce::host_reap_rx_into(pipe, done_);
  reposts_.clear();
  for (const sim::ce::Completion& c : done_) {
    fn(c.error ? nullptr : virt(c.cookie), c.nbytes, c.transfer_id, c.error);
    reposts_.push_back({c.cookie, rx_room(c.cookie), c.cookie});
  }
  sim::ce::host_post_rx_many(pipe, reposts_.data(), reposts_.size());
  return (uint32_t)done_.size();
}

// The board wiring of the copy-engine model's target-side interrupts into
// the platform's interrupt controller: engine e's line (8 + e) is platform
// interrupt 597 + e; the shared error line is source 3 of the interrupt
// multiplexer (platform interrupt 610), which the copy-engine model raises
// itself; the MAC model's lines 6 and 7 are interrupts 588 and 594.
// Installs the copy-engine and multiplexer models; call before the
// firmware sets up its engines.
void connect_target_interrupts();
// The firmware names the remote region's memory with bit 36 set (as all its
// own memory) and the copy-engine model reads rings and buffers at exactly
// the address the firmware programs: makes the host's remote region
// ("WLAN_MSA_REGION", taken by the bring-up's remote-region path) at such an
// address, so that the engines reach what the firmware allocates there.
// Call before the bring-up.
void make_remote_region(uint32_t size = 0x400000);
constexpr uint64_t kRemoteRegionPhys = (1ull << 36) | 0x300000000ull;
constexpr uint32_t kCeFirstIntr = 597;

// Physical base of the host's memory (no bit 36).
constexpr uint64_t kHostMemPhys = 0x40000000ull;

}  // namespace host::ce
