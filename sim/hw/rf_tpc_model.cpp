// The RF chip model's TPC calibration request (see sim_rf.h): bits 16-17 of
// the TPC control word (+0x80 of block 0x2A6000, 0x4019: 0x2A2000) read
// back set after a firmware write sets them for a number of reads, then
// clear (or stay set). Every other TPC word, the result words +0x90/+0x94
// included, is plain memory that tests set.
#include <array>
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_rf.h"

namespace sim::hw::rf {
namespace {

constexpr uint32_t kReqBits = 0x30000;
constexpr std::array<uint32_t, 2> kCtrl = {0x2A6080, 0x2A2080};

struct Request {
  bool busy = false;
  int64_t reads = 0;
};
struct TpcModel {
  std::array<Request, 2> req{};
  int32_t busy_reads = 0;
  uint32_t requests = 0;
};
TpcModel& tpc() {
  static auto* m = new TpcModel();
  return *m;
}
Request& req_of(uint64_t addr) { return tpc().req[addr == win(kCtrl[0]) ? 0 : 1]; }

uint32_t ctrl_read(uint64_t addr, uint32_t stored) {
  Request& r = req_of(addr);
  if (r.busy) {
    ++r.reads;
    if (tpc().busy_reads >= 0 && r.reads > tpc().busy_reads) r.busy = false;
  }
  return r.busy ? stored : stored & ~kReqBits;
}
uint32_t ctrl_write(uint64_t addr, uint32_t, uint32_t value) {
  Request& r = req_of(addr);
  const bool want = (value & kReqBits) != 0;
  if (want && !r.busy) {
    r.busy = true;
    r.reads = 0;
    ++tpc().requests;
  } else if (!want) {
    r.busy = false;
  }
  return value;
}

}  // namespace

void set_tpc_cal_busy_reads(int32_t reads) {
  (void)peek(win(kWindowStart));
  std::lock_guard<detail::BusLock> g(detail::lock());
  tpc().busy_reads = reads;
}
uint32_t tpc_cal_requests() {
  (void)peek(win(kWindowStart));
  std::lock_guard<detail::BusLock> g(detail::lock());
  return tpc().requests;
}

void tpc_install() {
  tpc() = TpcModel();
  for (uint32_t c : kCtrl) bus_hook(win(c), 4, ctrl_read, ctrl_write);
}

}  // namespace sim::hw::rf
