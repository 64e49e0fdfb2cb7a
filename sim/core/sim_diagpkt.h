// Test control of the diag packet service stand-in: send a subsystem command
// as the diag host would and read its response; read the events and log
// packets the firmware sent; control log codes and the buffering mode.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Builds {75, subsys, cmd (LE)} + payload, dispatches it to the registered
// table and returns the response bytes, or nothing when the handler answered
// with no packet (or no table holds the command).
std::optional<std::vector<uint8_t>> diagpkt_subsys_request(uint8_t subsys, uint16_t cmd,
                                                           const std::vector<uint8_t>& payload);
// Dispatches raw request bytes as they are (no header added).
std::optional<std::vector<uint8_t>> diagpkt_raw_request(const std::vector<uint8_t>& req);

struct DiagEvent {
  uint32_t id;
  std::vector<uint8_t> payload;
};
std::vector<DiagEvent> diag_events();

struct DiagLogPacket {
  uint16_t code;
  std::vector<uint8_t> bytes;  // header included
};
std::vector<DiagLogPacket> diag_log_packets();
// Log packets committed since the reset (the kept ones are the last of them),
// and the last one, without copying the kept history.
uint64_t diag_log_packets_sent();
std::optional<DiagLogPacket> diag_log_packet_last();
// Log codes are enabled at the service unless a test switches one off.
void diag_log_code_set_enabled(uint16_t code, bool on);
// Refuse buffering-mode changes (diag_set_pd_buf_mode then keeps the old mode).
void diag_buf_mode_refuse(bool refuse);
uint32_t diag_buf_mode_sets();
// The buffer handed to the trace facility (diag_lsm_f3_trace_init) and the
// number of calls; the result of the next calls (1: accepted).
struct DiagTraceBuffer {
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  uint32_t calls = 0;
};
DiagTraceBuffer diag_trace_buffer();
void diag_trace_init_result(int rc);
// Response packets allocated and not yet sent or freed.
int diagpkt_outstanding();
void diagpkt_reset();

}  // namespace sim
