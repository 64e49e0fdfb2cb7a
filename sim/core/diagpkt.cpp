// Diag packet service stand-in: subsystem command tables, response packets,
// events, log packets and the buffering mode. The last kKept events, log
// packets and committed responses the firmware sent are kept in memory for
// tests (sim_diagpkt.h).
#include "diagpkt.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/sim_diagpkt.h"
#include "sim_history.h"

namespace {

constexpr uint32_t kPktMagic = 0xd1a6d1a6u;
constexpr uint32_t kMaxPkt = 4096;
constexpr size_t kKept = 1024;

// Every packet handed to the firmware carries this in front of it.
struct PktHdr {
  uint32_t magic;
  uint32_t length;
  uint16_t log_code;  // log packets only
  bool is_log;
};

struct State {
  std::mutex lock;
  std::vector<const diagpkt_user_table_type*> tables;
  sim::detail::History<sim::DiagEvent, kKept> events;
  sim::detail::History<sim::DiagLogPacket, kKept> logs;
  uint64_t logs_sent = 0;  // every log packet committed, beyond the kept ones
  sim::detail::History<std::vector<uint8_t>, kKept> committed;  // responses sent through diagpkt_commit
  std::map<uint16_t, bool> log_enabled;
  uint8_t buf_mode = 0;
  bool refuse_mode = false;
  uint32_t mode_sets = 0;
  int outstanding = 0;
  sim::DiagTraceBuffer trace;
  int trace_result = 1;
};

State& st() {
  static auto* s = new State();
  return *s;
}

void* pkt_new(uint32_t length, bool is_log, uint16_t code) {
  auto* h = static_cast<PktHdr*>(std::calloc(1, sizeof(PktHdr) + length));
  h->magic = kPktMagic;
  h->length = length;
  h->is_log = is_log;
  h->log_code = code;
  std::lock_guard<std::mutex> g(st().lock);
  st().outstanding++;
  return h + 1;
}

PktHdr* pkt_hdr(void* p) {
  if (!p) return nullptr;
  PktHdr* h = static_cast<PktHdr*>(p) - 1;
  if (h->magic != kPktMagic) std::abort();  // not a packet of this service
  return h;
}

std::vector<uint8_t> pkt_take(void* p) {
  PktHdr* h = pkt_hdr(p);
  std::vector<uint8_t> out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + h->length);
  h->magic = 0;
  std::free(h);
  std::lock_guard<std::mutex> g(st().lock);
  st().outstanding--;
  return out;
}

std::optional<std::vector<uint8_t>> dispatch(void* req, uint16_t len) {
  diagpkt_cmd_fp fn = nullptr;
  if (req && len >= DIAGPKT_SUBSYS_HDR_LEN) {
    const uint8_t* b = static_cast<const uint8_t*>(req);
    const uint16_t code = (uint16_t)(b[2] | (b[3] << 8));
    std::lock_guard<std::mutex> g(st().lock);
    for (auto* t : st().tables) {
      if (t->cmd_code != b[0] || t->subsysid != b[1]) continue;
      for (uint16_t i = 0; i < t->count && !fn; ++i)
        if (code >= t->user_table[i].cmd_code_lo && code <= t->user_table[i].cmd_code_hi) fn = t->user_table[i].func_ptr;
      if (fn) break;
    }
  }
  if (!fn) return std::nullopt;
  void* rsp = fn(req, len);
  if (!rsp) return std::nullopt;
  return pkt_take(rsp);
}

}  // namespace

extern "C" void diagpkt_tbl_reg(const diagpkt_user_table_type* tbl) {
  if (!tbl) return;
  std::lock_guard<std::mutex> g(st().lock);
  // Each start registers its tables again; a table is kept once.
  for (auto* t : st().tables)
    if (t == tbl) return;
  st().tables.push_back(tbl);
}

extern "C" uint16_t diagpkt_subsys_get_cmd_code(const void* req) {
  if (!req) return 0xffff;
  const uint8_t* b = static_cast<const uint8_t*>(req);
  return (uint16_t)(b[2] | (b[3] << 8));
}

extern "C" void* diagpkt_subsys_alloc(uint8_t subsys_id, uint16_t subsys_cmd_code, uint32_t length) {
  if (length < DIAGPKT_SUBSYS_HDR_LEN || length > kMaxPkt) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(pkt_new(length, false, 0));
  p[0] = DIAG_SUBSYS_CMD_F;
  p[1] = subsys_id;
  p[2] = (uint8_t)subsys_cmd_code;
  p[3] = (uint8_t)(subsys_cmd_code >> 8);
  return p;
}

extern "C" void* diagpkt_err_rsp(uint8_t code, const void* req, uint16_t req_len) {
  if (!req) req_len = 0;
  if (req_len + 1u > kMaxPkt) req_len = (uint16_t)(kMaxPkt - 1);
  uint8_t* p = static_cast<uint8_t*>(pkt_new(1u + req_len, false, 0));
  p[0] = code;
  if (req_len) std::memcpy(p + 1, req, req_len);
  return p;
}

extern "C" void diagpkt_commit(void* pkt) {
  if (!pkt) return;
  auto bytes = pkt_take(pkt);
  std::lock_guard<std::mutex> g(st().lock);
  st().committed.push(std::move(bytes));
}

extern "C" void event_report_payload(uint32_t event_id, uint8_t length, const void* payload) {
  sim::DiagEvent e{event_id, {}};
  if (payload && length) e.payload.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + length);
  std::lock_guard<std::mutex> g(st().lock);
  st().events.push(std::move(e));
}

extern "C" int log_status(uint16_t code) {
  std::lock_guard<std::mutex> g(st().lock);
  auto it = st().log_enabled.find(code);
  return it == st().log_enabled.end() || it->second ? 1 : 0;
}

extern "C" void* log_alloc(uint16_t code, uint32_t length) {
  if (length < DIAG_LOG_HDR_LEN || length > kMaxPkt || !log_status(code)) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(pkt_new(length, true, code));
  // Header: u16 length, u16 code, u64 time stamp (0 here).
  p[0] = (uint8_t)length;
  p[1] = (uint8_t)(length >> 8);
  p[2] = (uint8_t)code;
  p[3] = (uint8_t)(code >> 8);
  return p;
}

extern "C" void log_commit(void* ptr) {
  if (!ptr) return;
  const uint16_t code = pkt_hdr(ptr)->log_code;
  auto bytes = pkt_take(ptr);
  std::lock_guard<std::mutex> g(st().lock);
  st().logs.push({code, std::move(bytes)});
  ++st().logs_sent;
}

extern "C" uint8_t diag_get_pd_buf_mode(void) {
  std::lock_guard<std::mutex> g(st().lock);
  return st().buf_mode;
}

extern "C" uint8_t diag_set_pd_buf_mode(uint8_t mode) {
  std::lock_guard<std::mutex> g(st().lock);
  st().mode_sets++;
  if (!st().refuse_mode) st().buf_mode = mode;
  return st().buf_mode;
}

extern "C" int diag_lsm_f3_trace_init(uint8_t* buf, uint32_t size) {
  std::lock_guard<std::mutex> g(st().lock);
  st().trace.calls++;
  if (st().trace_result != 1) return st().trace_result;
  st().trace.buf = buf;
  st().trace.size = size;
  // The facility owns the buffer from now on: it starts empty.
  if (buf) std::memset(buf, 0, size);
  return 1;
}

std::optional<std::vector<uint8_t>> sim::diagpkt_subsys_request(uint8_t subsys, uint16_t cmd,
                                                                const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> req = {DIAG_SUBSYS_CMD_F, subsys, (uint8_t)cmd, (uint8_t)(cmd >> 8)};
  req.insert(req.end(), payload.begin(), payload.end());
  return diagpkt_raw_request(req);
}

std::optional<std::vector<uint8_t>> sim::diagpkt_raw_request(const std::vector<uint8_t>& req) {
  // The handler gets its own heap copy of exactly the request's bytes, so a
  // read past the request is caught by the address sanitizer.
  std::vector<uint8_t> copy(req);
  return dispatch(copy.empty() ? nullptr : copy.data(), (uint16_t)copy.size());
}

std::vector<sim::DiagEvent> sim::diag_events() {
  std::lock_guard<std::mutex> g(st().lock);
  return st().events.all();
}

std::vector<sim::DiagLogPacket> sim::diag_log_packets() {
  std::lock_guard<std::mutex> g(st().lock);
  return st().logs.all();
}

uint64_t sim::diag_log_packets_sent() {
  std::lock_guard<std::mutex> g(st().lock);
  return st().logs_sent;
}

std::optional<sim::DiagLogPacket> sim::diag_log_packet_last() {
  std::lock_guard<std::mutex> g(st().lock);
  if (st().logs.size() == 0) return std::nullopt;
  return *(st().logs.end() - 1);
}

void sim::diag_log_code_set_enabled(uint16_t code, bool on) {
  std::lock_guard<std::mutex> g(st().lock);
  st().log_enabled[code] = on;
}

void sim::diag_buf_mode_refuse(bool refuse) {
  std::lock_guard<std::mutex> g(st().lock);
  st().refuse_mode = refuse;
}

uint32_t sim::diag_buf_mode_sets() {
  std::lock_guard<std::mutex> g(st().lock);
  return st().mode_sets;
}

sim::DiagTraceBuffer sim::diag_trace_buffer() {
  std::lock_guard<std::mutex> g(st().lock);
  return st().trace;
}

void sim::diag_trace_init_result(int rc) {
  std::lock_guard<std::mutex> g(st().lock);
  st().trace_result = rc;
}

int sim::diagpkt_outstanding() {
  std::lock_guard<std::mutex> g(st().lock);
  return st().outstanding;
}

void sim::diagpkt_reset() {
  std::lock_guard<std::mutex> g(st().lock);
  st().tables.clear();
  st().events.clear();
  st().logs.clear();
  st().logs_sent = 0;
  st().committed.clear();
  st().log_enabled.clear();
  st().buf_mode = 0;
  st().refuse_mode = false;
  st().mode_sets = 0;
  st().trace = {};
  st().trace_result = 1;
}
