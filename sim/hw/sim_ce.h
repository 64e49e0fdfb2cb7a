// Control side of the copy-engine model: used by the host end (host/ce),
// tests and benchmarks, never by firmware code.
//
// The model hooks the 12 copy-engine register blocks (window offset 0x240000
// + 0x1000 * engine) and the global copy-engine registers. It reads the
// firmware's rings through the synthetic physical addresses of the memory
// stand-in and moves data when indices move:
//   - source ring (firmware to host): the fragments of one transfer (gather
//     bit set on all but the last) are joined into the next receive buffer
//     the host posted (Host mode), or into the engine's own next destination
//     buffer (Loopback mode, the memory-copy engine); the transfer id of the
//     last fragment is carried along;
//   - destination ring (host to firmware): each host send fills the next
//     buffer the firmware posted; the byte count is written into the
//     descriptor before the hardware read index advances.
// The destination descriptor has no length field, so the model records each
// posted buffer's room beside its descriptor (asked of the room function at
// the moment the firmware moves its write index) and treats a longer
// transfer as an error: nothing is written, error status bit 6 is set and
// the shared error line (multiplexer source 3) is raised when enabled, and
// the host's send fails.
//
// Interrupts: a completed transfer sets status bit 0 (and bit 1 when the
// source ring's pending count reaches its high watermark) and raises line
// 8 + e when the matching enable is set. Halt requests are answered with the
// halted bit. Under the collapsed-domain switch every write is dropped and
// every read gives kCollapsedRead; leaving it clears all copy-engine
// registers (the power-on state), so only a restore brings them back.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace sim::ce {

constexpr uint32_t kEngines = 12;
constexpr uint32_t kErrOverflow = 1u << 6;  // error status: transfer longer than the posted buffer
constexpr uint32_t kErrBus = 1u << 9;
constexpr uint32_t kCollapsedRead = 0xdeaddeadu;
// The shared error line: multiplexer source 3 of line 20.
constexpr uint32_t kErrorMuxSource = 3;
constexpr uint32_t kErrorIrqId = 0x01000000u | (20u << 8) | kErrorMuxSource;
constexpr uint32_t line_of(uint32_t engine) { return 8 + engine; }

// Installs the model's bus hooks (again after sim::hw::reset()); every call
// below installs it on first use.
void install();
// Forgets all model state (host buffers, queues, counters) and reinstalls.
void reset();
// Right after sim::hw::reset() (which removed the hooks), between the tests
// of one test program: forgets all model state; the hooks are installed on
// next use, as at process start.
void forget();

// Called, under the bus lock, with line 8 + e or kErrorIrqId. Keep it short:
// record the line and wake whoever delivers it. The error line is wired to
// the interrupt multiplexer model as well: the model raises its source 3
// itself (sim_intmux.h), so a handler that delivers the engines' lines to
// the interrupt controller ignores kErrorIrqId.
using IrqFn = std::function<void(uint32_t id)>;
void set_irq_handler(IrqFn fn);

// Room of a firmware receive buffer at a physical address (default: 0xffff).
using RoomFn = std::function<uint32_t(uint64_t phys)>;
void set_room_fn(RoomFn fn);

enum class Mode { Host, Loopback };
// Engine 6 starts in Loopback, the others in Host.
void set_mode(uint32_t engine, Mode mode);

// ---- the host's side of each engine ----------------------------------------------
struct Completion {
  uint64_t cookie = 0;
  uint32_t nbytes = 0;
  uint32_t transfer_id = 0;
  bool error = false;
  // The clock (ticks) when the engine moved the data into the host's buffer:
  // a host driver's interrupt time, whenever the host gets round to reaping.
  uint64_t ticks = 0;
};
// Target to host: a receive buffer of `room` bytes in host memory.
void host_post_rx(uint32_t engine, uint64_t phys, uint32_t room, uint64_t cookie);
// The same for `n` buffers at once (in order), the engine looked at once after
// the last.
struct RxPost {
  uint64_t phys;
  uint32_t room;
  uint64_t cookie;
};
void host_post_rx_many(uint32_t engine, const RxPost* posts, size_t n);
std::vector<Completion> host_reap_rx(uint32_t engine);
// The same into `out` (cleared first; its storage is kept for the next reap).
void host_reap_rx_into(uint32_t engine, std::vector<Completion>& out);
size_t host_rx_posted(uint32_t engine);
// Host to target: queues a send of `nbytes` at `phys`; it completes (or
// fails) when the firmware has a buffer posted.
void host_send(uint32_t engine, uint64_t phys, uint32_t nbytes, uint64_t cookie);
// The same for `n` sends at once (in order), as a host driver writes a
// batch of descriptors before it moves the write index: the firmware finds
// them together instead of one interrupt's work per send.
struct HostSend {
  uint64_t phys;
  uint32_t nbytes;
  uint64_t cookie;
};
void host_send_many(uint32_t engine, const HostSend* sends, size_t n);
std::vector<Completion> host_reap_tx(uint32_t engine);
void host_reap_tx_into(uint32_t engine, std::vector<Completion>& out);
size_t host_tx_queued(uint32_t engine);
// The host's interrupt enable and status registers of the engine (0x2c, 0x30).
void host_set_ie(uint32_t engine, uint32_t value);
void host_set_status(uint32_t engine, uint32_t value);

// The host wake signal (register 0x24d070 of the wrapper, bit 0): the
// firmware raises it to wake a suspended host, and it stays raised until
// the host takes it. host_wakes counts the times it went up; host_take_wake
// says whether it is up and lowers it, as a host's wake handler does.
uint64_t host_wakes();
bool host_take_wake();

// ---- faults and power ------------------------------------------------------------
void set_collapsed(bool on);
bool collapsed();
// false: halt requests are never answered.
void set_halt_response(bool on);
// MAC tracer idle bit (register 0x2500a4 bit 0); default idle.
void set_mac_idle(bool idle);
// Sets error status bits of an engine and raises the error line (multiplexer
// source 3 and the handler's kErrorIrqId) when enabled.
void inject_error(uint32_t engine, uint32_t bits);

struct Stats {
  uint64_t src_transfers = 0;   // firmware-to-host transfers (gathered fragments count once)
  uint64_t src_fragments = 0;
  uint64_t dst_transfers = 0;   // host-to-firmware transfers
  uint64_t swapped_fragments = 0;
  uint64_t overflow_errors = 0;
  uint64_t irqs = 0;
};
Stats stats(uint32_t engine);

}  // namespace sim::ce
