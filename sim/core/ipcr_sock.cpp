// IPC router socket stand-in: one datagram queue shared by the open
// sockets. A receive blocks until a datagram is queued, the socket is
// closed, or the receive time-out passes (then IPCR_ERR_TIMEDOUT), so a
// receiving thread comes back to its loop now and then even when the peer
// stays silent.
//
// Under the virtual clock the time-out is a virtual-time sleep of the
// receiver: the thread counts as idle while it waits and is woken by the
// clock passing the bound or by a delivered datagram.
#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_ksock.h"
#include "ipcr_sock.h"
#include "sim_internal.h"
#include "sim_history.h"

using namespace sim::detail;

namespace {

struct Ksock {
  std::set<int> open;
  int next_fd = 3;
  bool open_fail = false;
  std::deque<std::vector<uint8_t>> rx;
  sim::detail::History<std::vector<uint8_t>, 1024> sent;  // the last datagrams sent
  ThreadRec* receiver = nullptr;
  uint64_t timeouts = 0;
};

// Guarded by sim::detail::lock().
Ksock& ks() {
  static Ksock* k = new Ksock();
  return *k;
}

int take_locked(void* buf, uint32_t len) {
  std::vector<uint8_t> d = std::move(ks().rx.front());
  ks().rx.pop_front();
  uint32_t n = d.size() < len ? (uint32_t)d.size() : len;
  if (n) std::memcpy(buf, d.data(), n);
  return (int)n;
}

}  // namespace

extern "C" int ksocket(int domain, int type, int) {
  std::lock_guard<std::mutex> g(lock());
  if (ks().open_fail || domain != IPCR_AF || type != IPCR_SOCK_DGRAM) return -1;
  int fd = ks().next_fd++;
  ks().open.insert(fd);
  return fd;
}

extern "C" int kbind(int fd, const void*, uint32_t) {
  std::lock_guard<std::mutex> g(lock());
  return ks().open.count(fd) ? 0 : -1;
}

extern "C" int ksetsockopt(int fd, int, int, const void*, uint32_t) {
  std::lock_guard<std::mutex> g(lock());
  return ks().open.count(fd) ? 0 : -1;
}

extern "C" int ksendto(int fd, const void* buf, uint32_t len, int, const void*, uint32_t) {
  std::lock_guard<std::mutex> g(lock());
  if (!ks().open.count(fd) || (!buf && len)) return -1;
  const auto* p = static_cast<const uint8_t*>(buf);
  ks().sent.push(std::vector<uint8_t>(p, p + len));
  return (int)len;
}

extern "C" int kclose(int fd) {
  std::lock_guard<std::mutex> g(lock());
  if (!ks().open.erase(fd)) return -1;
  if (ThreadRec* r = ks().receiver) {
    r->sleep_until = 0;
    wake(r);
  }
  return 0;
}

extern "C" int krecv(int fd, void* buf, uint32_t len, int) {
  if (!buf && len) return -1;
  if (sim::clock_mode() == sim::ClockMode::Virtual) {
    uint64_t deadline = sim::clock_ticks() + sim::us_to_ticks(sim::kKsockRecvBoundUs);
    ThreadRec* me = self();
    std::unique_lock<std::mutex> lk(lock());
    if (!ks().open.count(fd)) return -1;
    if (ks().rx.empty()) {
      ks().receiver = me;
      me->sleep_until = deadline;
      wait_on(lk, me, [&] { return !ks().rx.empty() || me->sleep_until == 0 || !ks().open.count(fd); });
      me->sleep_until = 0;
      ks().receiver = nullptr;
    }
    if (!ks().open.count(fd)) return -1;
    if (ks().rx.empty()) {
      ++ks().timeouts;
      return IPCR_ERR_TIMEDOUT;
    }
    return take_locked(buf, len);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(sim::kKsockRecvBoundUs);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock());
      if (!ks().open.count(fd)) return -1;
      if (!ks().rx.empty()) return take_locked(buf, len);
      if (std::chrono::steady_clock::now() >= end) {
        ++ks().timeouts;
        return IPCR_ERR_TIMEDOUT;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace sim {

void ksock_open_fail(bool fail) {
  std::lock_guard<std::mutex> g(lock());
  ks().open_fail = fail;
}

void ksock_deliver(const std::vector<uint8_t>& dgram) {
  std::lock_guard<std::mutex> g(lock());
  ks().rx.push_back(dgram);
  if (ThreadRec* r = ks().receiver) {
    r->sleep_until = 0;
    wake(r);
  }
}

std::vector<std::vector<uint8_t>> ksock_sent() {
  std::lock_guard<std::mutex> g(lock());
  return ks().sent.all();
}

int ksock_open_count() {
  std::lock_guard<std::mutex> g(lock());
  return (int)ks().open.size();
}

uint64_t ksock_timeouts() {
  std::lock_guard<std::mutex> g(lock());
  return ks().timeouts;
}

bool ksock_receiver_waiting() {
  std::lock_guard<std::mutex> g(lock());
  return ks().receiver != nullptr;
}

}  // namespace sim

// No socket open, nothing queued or recorded (a receiver left blocked was
// retired with the other threads).
void sim::detail::ipcr_sock_reset() {
  std::lock_guard<std::mutex> g(lock());
  ks() = Ksock{};
}
