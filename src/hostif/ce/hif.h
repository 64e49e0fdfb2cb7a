// HIF layer over the copy engines: pipes carrying network-buffer chains.
//
// HIF sets up each pipe's copy engine from the pipe configuration, sends
// single buffers and send lists, posts receive buffers (data pointer aligned
// up to 64 bytes) and turns the engines' per-entry callbacks into the two
// callbacks HTC registers: send done per buffer, and receive once per batch
// with the whole chain of the batch. It also runs the memory-copy service on
// engine 6. Everything is reached through the operation table that
// hif_module_install fills (g_hif_ops).
//
// Concurrency: a pipe's sends, receive returns and callbacks run on the
// thread bound to its interrupt; the memory-copy engine is shared and guarded
// by its mutex and busy flag.
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/hif_api.h"
#include "hostif/ce/pipecfg_api.h"

enum : uint32_t {
  HIF_PIPE_COUNT = 12,
  HIF_DIR_TARGET_TO_HOST = 1,  // direction mask bit 0: the engine's source ring
  HIF_DIR_HOST_TO_TARGET = 2,  // direction mask bit 1: its destination ring
  HIF_RX_ALIGN = 64,
  HIF_RECV_POST_FLAGS = CE_FLAG_VIRT_ADDR | CE_RECV_FLAG_CLEAN_INV,  // 24
  HIF_SEND_TRANSFER_ID = 0xffffffff,
  HIF_SEND_RETRY_WAIT_US = 5,
  HIF_SEND_RETRIES_PER_SLEEP = 100,
  HIF_SENDLIST_RETRY_MAX = 65536,
  HIF_MEMCPY_PIPE = 6,
  HIF_MEMCPY_WAIT_TICKS = 20,
  HIF_MEMCPY_FLAG_WAIT = 0x2,
  HIF_MEMCPY_FLAG_CLEAN_SRC = 0x4,
  HIF_MEMCPY_SIGNAL = 0x1000000,
  HIF_BLOCKING_POLLS = 10000,
  // The room of a posted receive buffer: a 2176-byte data area from block +
  // 32, less up to 63 bytes lost to the 64-byte alignment. No host-to-target
  // pipe may carry a larger transfer.
  HIF_RX_BUF_ROOM_MIN = WLAN_BUF_LARGE_CAPACITY - (HIF_RX_ALIGN - 1),
};

// HTC's callbacks: send done (buffer, context, status 1) and receive (pipe,
// 0, chain of the batch, context, 1).
typedef void (*hif_send_done_fn)(wlan_buf_desc* buf, void* ctx, uint32_t status);
typedef void (*hif_recv_fn)(uint32_t pipe, uint32_t reserved, wlan_buf_desc* chain, void* ctx, uint32_t status);
struct HIF_CALLBACK {
  hif_send_done_fn send_done;
  hif_recv_fn recv;
  void* context;
};

// A pipe's own send-completion callback (buffer, argument, status 1).
typedef void (*hif_pipe_send_fn)(void* buf, void* arg, uint32_t status);
typedef void (*hif_pipe_cb2_fn)(void* buf, void* arg, uint32_t status);
struct HIF_PIPE_CALLBACK {
  hif_pipe_send_fn send_done;
  hif_pipe_cb2_fn cb2;
  void* arg;
};

struct HIF_CE_state;
struct HIF_CE_pipe_info {
  uint8_t pipe_num;
  uint8_t dirs;                  // directions set up (HIF_DIR_* bits)
  uint16_t buf_sz;               // largest transfer of the pipe
  HIF_CE_state* hif_state;
  CE_state* ce_hdl;              // null until the pipe is set up
  hif_pipe_send_fn pipe_send_cb;
  hif_pipe_cb2_fn pipe_cb2;
  void* pipe_cb_arg;
  wlan_buf_desc* rx_head;        // received chain of the current batch
  wlan_buf_desc* rx_tail;
};

struct HIF_CE_state {
  hif_send_done_fn send_done;
  hif_recv_fn recv;
  void* context;
  HIF_CE_pipe_info pipes[HIF_PIPE_COUNT];
};

// Memory-copy completion record: the caller's function and argument, and
// the thread HIF signals when the caller waits.
typedef void (*hif_memcpy_done_fn)(void* arg, uint32_t status, void* record);
struct HIF_CE_memcpy_record {
  hif_memcpy_done_fn fn;
  void* arg;
  cmnos_thread_ctxt* waiter;     // set by _HIF_CE_memcpy with the wait flag
  volatile uint32_t done;
};

// One segment of a gathered memory copy.
struct HIF_CE_memcpy_seg {
  uint64_t addr;
  uint32_t len;
};

// The HIF operation table; slots the design leaves empty do nothing.
struct HIF_ops {
  HIF_CE_state* (*get_context)(void);                                                        // 0
  void (*stop_all)(void* arg);                                                               // 1
  void (*register_callbacks)(HIF_CE_state* hif, const HIF_CALLBACK* cb);                    // 2
  uint32_t (*total_credit_count)(void);                                                      // 3
  void (*slot4)(void);                                                                       // 4
  int (*pipe_setup)(HIF_CE_state* hif, uint32_t pipe, uint32_t dir_mask);                    // 5
  int (*send)(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* buf);                         // 6
  int (*return_recv_buf)(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* buf);              // 7
  uint32_t (*slot8)(void);                                                                   // 8: 1
  uint32_t (*slot9)(void);                                                                   // 9: 0
  void (*isr_handler)(void);                                                                 // 10
  void (*slot11)(void);
  void (*slot12)(void);
  void (*slot13)(void);
  void (*slot14)(void);
  void (*slot15)(void);
  void (*memcpy_setup)(void);                                                                // 16
  int (*memcpy)(uint64_t dst, uint64_t src, uint32_t len, uint32_t flags, HIF_CE_memcpy_record* rec);  // 17
  int (*memcpy_gather)(CE_state* ce, uint64_t dst, const HIF_CE_memcpy_seg* segs, uint32_t nsegs, uint32_t flags,
                       HIF_CE_memcpy_record* rec);                                           // 18
  void (*slot19)(void);
  void (*register_pipe_callback)(HIF_CE_state* hif, uint32_t pipe, const HIF_PIPE_CALLBACK* cb);  // 20
  int (*send_bufferlist)(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* chain);            // 21
  int (*halt_resume_all)(uint32_t halt);                                                     // 22
  CE_state* (*raw_setup)(uint32_t pipe);                                                     // 23
  int (*blocking_memcpy)(CE_state* ce, uint64_t dst, uint64_t src, uint32_t len);            // 24
  void (*memcpy_ring_space)(uint32_t* src_free, uint32_t* dst_free);                         // 25
  void (*service_pipe)(HIF_CE_state* hif, uint32_t pipe);                                    // 26
  int (*halt_pipe)(uint32_t pipe);                                                           // 27
};
static_assert(sizeof(HIF_ops) == 28 * sizeof(void*), "28 slots");
extern HIF_ops g_hif_ops;

HIF_CE_state* HIF_get_context(void);
// Sets a pipe up for a direction mask (1 target to host, 2 host to target).
// A pipe that already has an engine gets the directions it lacks (a pipe
// one service sends on and another receives on is set up once per
// direction); directions already set up are left alone. Returns 0; -1
// (logged, nothing set up) for a pipe above 11, a direction the pipe's
// configuration does not have, a host-to-target transfer limit above the
// room of a posted receive buffer, or a ring the memory cannot hold.
int HIF_pipe_setup(HIF_CE_state* hif, uint32_t pipe, uint32_t dir_mask);
int HIF_send(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* buf);  // 0; retries while the ring is full
int _HIF_CE_send_bufferlist(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* chain);
int HIF_return_recv_buf(HIF_CE_state* hif, uint32_t pipe, wlan_buf_desc* buf);
void _HIF_CE_register_pipe_callback(HIF_CE_state* hif, uint32_t pipe, const HIF_PIPE_CALLBACK* cb);
void _HIF_CE_service_pipe(HIF_CE_state* hif, uint32_t pipe);
// As _HIF_CE_service_pipe, and on a demultiplexing engine the completions
// queued for every thread are delivered here too (a pipe that no thread's
// interrupt serves, whose completions any thread may take).
void hif_service_pipe_all(HIF_CE_state* hif, uint32_t pipe);
// Raises the host wake signal: HTC's wake operation for a link suspended
// with "wake through HIF". The host sees it on the bus and lowers it when it
// takes the wake; raising it again while it is up changes nothing.
void hif_host_wake(HIF_CE_state* hif);
void HIF_memcpy_setup(void);
int _HIF_CE_memcpy(uint64_t dst, uint64_t src, uint32_t len, uint32_t flags, HIF_CE_memcpy_record* rec);
int _HIF_CE_memcpy_gather(CE_state* ce, uint64_t dst, const HIF_CE_memcpy_seg* segs, uint32_t nsegs, uint32_t flags,
                          HIF_CE_memcpy_record* rec);
int _HIF_blocking_memcpy(CE_state* ce, uint64_t dst, uint64_t src, uint32_t len);
CE_state* HIF_raw_setup(uint32_t pipe);
void _HIF_CE_send_cb(CE_state* ce, void* arg, void* ctx, uintptr_t buffer, uint32_t nbytes, uint32_t transfer_id,
                     uint32_t flags);
void _HIF_CE_recv_cb(CE_state* ce, void* arg, void* ctx, uintptr_t buffer, uint32_t nbytes, uint32_t transfer_id,
                     uint32_t flags);

extern uint32_t g_hif_send_retries;   // failed send attempts
extern CE_state* g_hif_memcpy_ce;     // the memory-copy engine
