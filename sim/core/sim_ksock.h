// Test control of the IPC router socket stand-in. Used by tests, never by
// firmware code.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

// A receive with nothing to deliver returns IPCR_ERR_TIMEDOUT after this
// much time (virtual time under the virtual clock; a thread blocked in it
// counts as idle until the clock passes the bound).
constexpr uint64_t kKsockRecvBoundUs = 100000;

// ksocket fails while set.
void ksock_open_fail(bool fail);
// Queues a datagram for the next receive on any open socket.
void ksock_deliver(const std::vector<uint8_t>& dgram);
// Datagrams sent with ksendto, in order.
std::vector<std::vector<uint8_t>> ksock_sent();
int ksock_open_count();
// Number of receives that returned IPCR_ERR_TIMEDOUT.
uint64_t ksock_timeouts();
// True while a thread is blocked in krecv.
bool ksock_receiver_waiting();

}  // namespace sim
