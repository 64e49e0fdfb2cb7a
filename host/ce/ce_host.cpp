// The host end of the copy-engine pipes (see ce_host.h).
#include "ce/ce_host.h"

#include "hw/sim_mac.h"

#include <cstring>
#include <stdexcept>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "core/sim_mem.h"
#include "hw/sim_ce.h"
#include "hw/sim_intmux.h"

namespace host::ce {

namespace {
constexpr uint32_t kHostIeEnabled = 1;
}

// The free list is filled from the highest slot down, so the first alloc() takes slot 0. It works
// as a stack, and the slot freed last is handed out next.
CeHost::CeHost(uint32_t slot_bytes, uint32_t slots) : slot_bytes_(slot_bytes) {
  sim::MemBlock b = sim::mem_block("host: copy-engine buffers", slot_bytes * slots, kHostMemPhys);
  base_virt_ = b.virt;
  base_phys_ = b.phys;
  for (uint32_t i = slots; i-- > 0;) free_slots_.push_back(i);
  rx_room_.assign(slots, 0);
}

void CeHost::open(uint32_t pipe) { sim::ce::host_set_ie(pipe, kHostIeEnabled); }

// A request takes one whole slot however small it is, even one of 0 bytes. With a base of
// 0x40000000 and 4096-byte slots, slot 3 is 0x40003000. The 0 returned on failure is what callers
// test for.
uint64_t CeHost::alloc(uint32_t bytes) {
  if (bytes > slot_bytes_ || free_slots_.empty()) return 0;
  uint32_t s = free_slots_.back();
  free_slots_.pop_back();
  return base_phys_ + (uint64_t)s * slot_bytes_;
}

// The division rounds down, so an address anywhere inside a slot gives that slot back. Addresses
// below the base are ignored.
void CeHost::free(uint64_t phys) {
  if (phys < base_phys_) return;
  free_slots_.push_back((uint32_t)((phys - base_phys_) / slot_bytes_));
}

uint8_t* CeHost::virt(uint64_t phys) const {
  return reinterpret_cast<uint8_t*>(base_virt_ + (uintptr_t)(phys - base_phys_));
}

void CeHost::let_target_run() const {
  if (wait_for_target_ && sim::clock_mode() == sim::ClockMode::Virtual) sim::wait_idle();
}

uint32_t CeHost::post_rx(uint32_t pipe, uint32_t count, uint32_t room) {
  if (room == 0 || room > slot_bytes_) room = slot_bytes_;
  // The buffers reach the engine together, as one write of the ring's index
  // would post them: the firmware's handler never runs between two of them,
  // so how many it finds at a time does not depend on the threads' timing.
  rx_batch_.clear();
  uint32_t n = 0;
  for (; n < count; ++n) {
    uint64_t pa = alloc(room);
    // Running out of slots ends the batch early: asking for 10 with 3 slots free posts 3 and
    // returns 3.
    if (!pa) break;
    set_rx_room(pa, room);
    rx_batch_.push_back({pa, room, pa});
  }
  if (n) {
    sim::ce::host_post_rx_many(pipe, rx_batch_.data(), rx_batch_.size());
    let_target_run();
  }
  return n;
}

std::vector<CeHost::Message> CeHost::reap_rx(uint32_t pipe, bool repost) {
  std::vector<Message> out;
  rx_batch_.clear();
  for (const sim::ce::Completion& c : sim::ce::host_reap_rx(pipe)) {
    Message m;
    m.transfer_id = c.transfer_id;
    m.error = c.error;
    m.ticks = c.ticks;
    // The bytes are copied out here because the slot is posted or freed further down, after which
    // its contents may be overwritten.
    if (!c.error) m.bytes.assign(virt(c.cookie), virt(c.cookie) + c.nbytes);
    if (!c.error && capture_) capture_(pipe, wlan_capture::Direction::TargetToHost, m.bytes.data(), m.bytes.size());
    out.push_back(std::move(m));
    if (repost) {
      // The repost uses the room recorded by post_rx, not the received length, so a short message
      // doesn't shrink the buffer for the next one.
      rx_batch_.push_back({c.cookie, rx_room(c.cookie), c.cookie});
    } else {
      set_rx_room(c.cookie, 0);
      free(c.cookie);
    }
  }
  if (!rx_batch_.empty()) {
    sim::ce::host_post_rx_many(pipe, rx_batch_.data(), rx_batch_.size());
    let_target_run();
  }
  return out;
}

bool CeHost::send(uint32_t pipe, const void* data, uint32_t len) {
  uint64_t pa = alloc(len);
  if (!pa) return false;
  std::memcpy(virt(pa), data, len);
  if (capture_) capture_(pipe, wlan_capture::Direction::HostToTarget, static_cast<const uint8_t*>(data), len);
  // The buffer address doubles as the cookie, which is how reap_tx finds the slot to free. Until
  // that reap the slot stays taken, so a host that sends without reaping runs out of slots.
  sim::ce::host_send(pipe, pa, len, pa);
  let_target_run();
  return true;
}

bool CeHost::send_many(uint32_t pipe, const std::vector<std::vector<uint8_t>>& msgs) {
  batch_.clear();
  for (const auto& m : msgs) {
    const uint64_t pa = alloc((uint32_t)m.size());
    if (!pa) {
      // Nothing has been handed to the engine yet, so no completion will return these slots and
      // they are freed here.
      for (const sim::ce::HostSend& s : batch_) free(s.cookie);
      return false;
    }
    std::memcpy(virt(pa), m.data(), m.size());
    if (capture_) capture_(pipe, wlan_capture::Direction::HostToTarget, m.data(), m.size());
    batch_.push_back({pa, (uint32_t)m.size(), pa});
  }
  sim::ce::host_send_many(pipe, batch_.data(), batch_.size());
  let_target_run();
  return true;
}

void CeHost::send_buffer(uint32_t pipe, uint64_t phys, uint32_t len) {
  // Bit 63 marks the buffer as the caller's. Host memory starts at 0x40000000, far below that bit,
  // so the tag doesn't collide with the address.
  sim::ce::host_send(pipe, phys, len, phys | kCallerBufferCookie);
  let_target_run();
}

CeHost::TxResult CeHost::reap_tx(uint32_t pipe) {
  TxResult r;
  sim::ce::host_reap_tx_into(pipe, done_);
  for (const sim::ce::Completion& c : done_) {
    (c.error ? r.failed : r.ok)++;
    // Failed sends give their slot back too; only tagged buffers are left alone.
    if (!(c.cookie & kCallerBufferCookie)) free(c.cookie);
  }
  return r;
}

void make_remote_region(uint32_t size) { sim::mem_block("WLAN_MSA_REGION", size, kRemoteRegionPhys); }

void connect_target_interrupts() {
  sim::ce::install();
  sim::hw::intmux::install();
  // The error line reaches the multiplexer model from the copy-engine model
  // itself; the engines' own lines go to the interrupt controller.
  sim::ce::set_irq_handler([](uint32_t id) {
    if (id == sim::ce::kErrorIrqId) return;
    const uint32_t engine = id - sim::ce::line_of(0);
    if (engine < sim::ce::kEngines) sim::intr_fire_async(kCeFirstIntr + engine);
  });
  // The MAC model's lines 6 and 7 go to the interrupt controller the same way.
  sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
}

size_t CeHost::tx_queued(uint32_t pipe) const { return sim::ce::host_tx_queued(pipe); }

}  // namespace host::ce
