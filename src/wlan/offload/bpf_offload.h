// The byte-code packet filter offload: per station vdev the host's program
// and data area, loaded in chunks, written and read back, and run over the
// received frames the filter sees.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct pool_ctxt;
struct wlan_bpf_vdev_ctx;
struct offldmgr_classify_rec;
struct offldmgr_notify_rec;

enum : uint32_t {
  WLAN_BPF_FILTER_VERSION = 4,
  WLAN_BPF_READOUT_CHUNK_MAX = 300,
  WLAN_BPF_PROG_FLAG_LOADING = 1u << 0,
  // Verdicts of the frame path.
  WLAN_BPF_VERDICT_NONE = 0,  // the filter did not run
  WLAN_BPF_VERDICT_DROP = 1,
  WLAN_BPF_VERDICT_PASS = 2,
  WLAN_BPF_DATA_SLOT = 19,       // the offload manager's data client
  WLAN_BPF_WAKE_REASON = 39,
  WLAN_BPF_MODE_OFF = 2,
  WLAN_BPF_MODE_ON = 4,
  WLAN_BPF_MODE_ADAPTIVE = 8,    // mode B only
  WLAN_BPF_INSTALLED_GROUP = 1u << 0,
  WLAN_BPF_INSTALLED_UNICAST = 1u << 1,
  WLAN_BPF_MAX_VDEVS = 2,
  WLAN_BPF_PROGRAM_BYTES_MAX = 4096,
  WLAN_BPF_READOUT_ROOM = 12,    // bytes in front of a class-0 event's payload
  WLAN_BPF_READOUT_EVT_BYTES = 24 + WLAN_BPF_READOUT_CHUNK_MAX,
  WLAN_BPF_READOUT_REC_BYTES = WLAN_BPF_READOUT_ROOM + WLAN_BPF_READOUT_EVT_BYTES,
};

// Results of the commands' state changes: 0 applied, else why not.
enum wlan_bpf_status : int {
  WLAN_BPF_OK = 0,
  WLAN_BPF_ERR_NO_CTX = -1,      // no vdev context or no memory
  WLAN_BPF_ERR_LENGTH = -2,      // a length or offset outside the memory, or zero
  WLAN_BPF_ERR_NO_DATA = -3,     // the byte array is shorter than the length the command gives
  WLAN_BPF_ERR_ORDER = -4,       // a continuation chunk out of order
  WLAN_BPF_ERR_ENABLED = -5,     // memory write while the filter is enabled
  WLAN_BPF_ERR_BUSY = -6,        // a read-out is already running
};

struct wlan_bpf_pdev_ctx {
  uint32_t version;              // 4
  wlan_dev* dev;
  struct pool_ctxt* vdev_pool;
  wlan_bpf_vdev_ctx* head;
  wlan_bpf_vdev_ctx* tail;
  struct pool_ctxt* mem_pool;
  uint32_t mem_len;              // M
  // The read-out event while it is sent (firmware memory the transport can
  // reach): room, fixed part and the chunk, WLAN_BPF_READOUT_REC_BYTES.
  uint8_t* readout_rec;
  uint32_t readout_in_progress;
  uint32_t adaptive_bitmap;
  wlan_bpf_vdev_ctx* readout_vdev;  // whose memory the read-out walks
  uint32_t readout_sending, readout_again;
};

// What the device's module initialisation makes for the filter: the pools
// of vdev records and programs, and the work buffer.
struct wlan_bpf_ctxt {
  uint32_t value;                 // 4
  wlan_dev* dev;
  struct pool_ctxt* filters;      // c records
  struct pool_ctxt* programs;     // c programs of program_size bytes
  uint32_t program_size;
  uint8_t* work;                  // 336 bytes, arena 1 when the platform made it
};

// The device's filter context (null when the host's configuration turned
// the filter off).
extern wlan_bpf_pdev_ctx* g_wlan_bpf_pdev;

struct wlan_bpf_vdev_ctx {
  uint16_t vdev_id;
  wlan_bpf_vdev_ctx* next;
  wlan_bpf_pdev_ctx* pdev;
  uint32_t examined;
  uint32_t dropped;
  uint8_t mode_a;                // 2 off, 4 on; 0 until set
  uint8_t mode_b;                // 2 off, 4 on, 8 adaptive; 0 until set
  uint8_t installed;             // bit 0 multicast/broadcast filters, bit 1 unicast filter
  cmnos_timer adaptive_timer;
  uint32_t win_passed, win_unicast, win_start_ms, pause_ms, paused_ms, base0, base1, adaptive_active;
  uint32_t pass_pct_limit;       // 80
  uint32_t min_unicast;          // 10
  uint32_t traffic_threshold;    // 150000
  uint16_t prog_flags;           // bit 0 loading
  uint32_t prog_version;
  uint32_t prog_len;             // P
  uint32_t loaded;               // bytes loaded
  uint32_t install_ms;
  uint8_t* memory;
  uint32_t mem_len;              // M
  uint32_t enabled;
  uint32_t hooked;
  uint32_t ro_offset;
  uint32_t ro_remaining;
  uint32_t ro_running;
};

// One chunk of a memory read-out.
struct wlan_bpf_readout_chunk {
  uint32_t vdev_id;
  uint32_t offset;
  uint32_t length;
  uint32_t more;                 // 1 when more than one chunk's worth remained
  const uint8_t* data;
};

/// Sets up a vdev context over `memory` (mem_len bytes) with the defaults of
/// a new station vdev: enabled, empty program, adaptive limits 80 %, 10
/// frames, 150000.
void wlan_bpf_vdev_ctx_init(wlan_bpf_vdev_ctx* ctx, uint16_t vdev_id, uint8_t* memory, uint32_t mem_len);
/// A filter is runnable when it has memory, is enabled, has a program and
/// is not loading one.
bool wlan_bpf_is_runnable(const wlan_bpf_vdev_ctx* ctx);
/// One chunk of a program load (version, total length T, offset O, chunk
/// length C, the command's byte array of array_bytes). Offset 0 starts a
/// load; a later chunk must continue the running one. Returns WLAN_BPF_OK or
/// why the chunk was refused (then nothing changed).
int wlan_bpf_load_program(wlan_bpf_vdev_ctx* ctx, uint32_t version, uint32_t total, uint32_t offset,
                          uint32_t chunk_len, const uint8_t* array, uint32_t array_bytes, uint32_t now_ms);
/// A memory write (program length, offset, length, the byte array of
/// array_bytes); refused while the filter is enabled.
int wlan_bpf_write_memory(wlan_bpf_vdev_ctx* ctx, uint32_t prog_len, uint32_t offset, uint32_t length,
                          const uint8_t* array, uint32_t array_bytes, uint32_t now_ms);
/// Starts a memory read-out of `length` bytes at `offset`.
int wlan_bpf_readout_start(wlan_bpf_vdev_ctx* ctx, uint32_t offset, uint32_t length);
/// The read-out's next chunk: true with `out` filled, false when the
/// read-out ended (nothing remained, or the range left the memory).
bool wlan_bpf_readout_next(wlan_bpf_vdev_ctx* ctx, wlan_bpf_readout_chunk* out);
/// Runs the program over a frame (Ethernet II layout): WLAN_BPF_VERDICT_PASS
/// or _DROP, or _NONE when the filter cannot run now (no program, loading,
/// a read-out running).
uint32_t wlan_bpf_apply_filter(wlan_bpf_vdev_ctx* ctx, const uint8_t* frame, uint32_t len, uint32_t now_ms);

// ---- the device's filter: contexts, WMI commands, data client 19 ----

/// Module initialisation: the device context over the two pools (vdev
/// contexts and memories of mem_len bytes) and the read-out record of
/// WLAN_BPF_READOUT_REC_BYTES; a null pool or record leaves the filter off.
void wlan_bpf_offload_pdev_init(wlan_dev* dev, pool_ctxt* vdev_pool, pool_ctxt* mem_pool, uint32_t mem_len,
                                uint8_t* readout_rec);
/// Station vdev create and delete.
void wlan_bpf_offload_vdev_init(wlan_vdev* vdev);
void wlan_bpf_offload_vdev_deinit(wlan_vdev* vdev);
/// The vdev's context, null when it has none.
wlan_bpf_vdev_ctx* wlan_bpf_vdev_ctx_of(uint32_t vdev_id);
/// The WMI table: 0x36001 to 0x36007 on "WLAN BE", 0x36008 on "WLAN RT".
void wlan_bpf_offload_wmi_register(void);

void _wlan_bpf_get_capability_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_bpf_get_vdev_stats_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_bpf_set_vdev_instructions_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_bpf_del_vdev_instructions_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_bpf_set_vdev_active_mode_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_bpf_set_vdev_enable_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_bpf_set_vdev_work_memory_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_bpf_get_vdev_work_memory_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);

/// Hooks (registers data client 19 and applies the stored modes) or unhooks
/// (deregisters it and applies mode 2 to both, keeping the stored modes).
void wlan_bpf_set_active(wlan_bpf_vdev_ctx* ctx, bool on);
/// Applies mode A / mode B to the vdev's packet filters.
void wlan_bpf_apply_mode_a(wlan_bpf_vdev_ctx* ctx, uint32_t mode);
void wlan_bpf_apply_mode_b(wlan_bpf_vdev_ctx* ctx, uint32_t mode);
/// Data client 19: verdict 0 (not run), 1 (dropped) or 2 (passed, the host woken).
uint32_t wlan_bpf_data_handler(void* ctx, uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                               uint32_t len, offldmgr_classify_rec* rec);
/// The data client's notify hook and thread message 72 it posts.
void wlan_bpf_notify_hook(offldmgr_notify_rec* rec);
void wlan_bpf_notify_msg_hdlr(void* arg, uint32_t msg_id, uint64_t code, void* ctx, void* vdev);
/// Starts a read-out of the vdev's memory and sends its first chunk as event
/// 0x36003; the later chunks follow as each event's buffer comes back.
void wlan_bpf_readout_begin(wlan_bpf_vdev_ctx* ctx, uint32_t offset, uint32_t length);
/// The filter's unit tests (offload unit-test sub-command 0): args[0]
/// selects the test, the vdev is the command's.
void wlan_bpf_unit_test(uint32_t vdev_id, const uint32_t* args, uint32_t count);
/// One second of the adaptive unicast mode: installs the unicast filter
/// when both traffic counters grew by less than the threshold, gives it back
/// when more than the pass limit of at least the minimum unicast frames
/// passed; then the window restarts.
void wlan_bpf_adaptive_tick(wlan_bpf_vdev_ctx* ctx);
