// Endpoint-ping test service (driver mode 2).
//
// Flow: the host connects the six ping services; every message it sends
// carries a 66-byte ping header with a command:
//   1 echo, 3 statistics (echo with the counts), 6 stop the burst and echo:
//     the message goes back on the endpoint of the destination service
//     index at offset 8, at once, after a busy wait (delay up to 128 us) or
//     through the delayed-send queue and its timer;
//   2 resets the receiving service's counts; 4 checks the payload CRC and
//     counts a mismatch as an error; 5 starts (or stops) a burst of
//     generated messages from the burst pool, continued on every send
//     completion and resumed by the burst watchdog.
// Received buffers that are not echoed go back to HTC receive at once;
// echoed ones when their send completes.
//
// Host input is checked before use: a message shorter than the ping header
// or whose byte 8 is not 0-8 is not a ping message (back to receive,
// uncounted); a destination index outside 0-5 or of a service that never
// connected, a burst size of 0 or 1-66, a count of 0, and a size above the
// ping services' maximum message are logged and refused.
//
// Everything runs on the thread that serves the ping pipes ("WLAN RT").
#include "hostif/htc/endpointping.h"

#include "hostif/ce/ce_thread.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/htc/pktlog.h"
#include "hostif/ce/pipecfg_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("endpointping");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_CONNECT_SERVICE = 1319,  // a connect for a service or endpoint the ping does not serve
  LINE_NO_SERVICE_ID = 1447,    // a ping service without an id
  LINE_SETUP_COOKIE = 1272,     // a set-up completion carrying another caller's cookie
};

namespace {
constexpr uint16_t ep_ping_service_ids[EP_PING_SERVICES] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};
constexpr uint8_t ep_ping_magic[4] = {0xAA, 0x55, 0xCE, 0xEC};
constexpr uint8_t EP_NONE = 0xff;
constexpr uint32_t EP_PING_POOL_START_MAX = 48;
constexpr uint32_t EP_PING_INFLIGHT_MAX = 96;

// CRC-16/XMODEM table (polynomial 0x1021).
struct ep_ping_crc_table {
  uint16_t t[256];
  constexpr ep_ping_crc_table() : t() {
    for (uint32_t i = 0; i < 256; i++) {
      uint16_t c = (uint16_t)(i << 8);
      for (int b = 0; b < 8; b++) c = (c & 0x8000) ? (uint16_t)((c << 1) ^ 0x1021) : (uint16_t)(c << 1);
      t[i] = c;
    }
  }
};
constexpr ep_ping_crc_table ep_ping_crc = {};

inline ep_ping_buf* pbuf(wlan_buf_desc* d) { return reinterpret_cast<ep_ping_buf*>(d); }
inline uint16_t lfsr_step(uint16_t x) {
  uint16_t bit = (uint16_t)(((x >> 15) ^ (x >> 13) ^ (x >> 12) ^ (x >> 10)) & 1);
  return (uint16_t)((x << 1) | bit);
}
inline uint32_t chain_len(const wlan_buf_desc* d) {
  uint32_t n = 0;
  for (; d; d = d->next) n += d->length;
  return n;
}
inline wlan_buf_desc* chain_last(wlan_buf_desc* d) {
  while (d->next) d = d->next;
  return d;
}
inline uint8_t* buf_area(const ep_ping_buf* b) { return b->desc.block; }
}  // namespace

WLAN_BSS ep_ping_ctxt g_ep_ping;
WLAN_BSS uint8_t g_ep_ping_hif_installed;

uint16_t ep_ping_crc16(const uint8_t* data, uint32_t len, uint16_t crc) {
  for (uint32_t i = 0; i < len; i++) crc = (uint16_t)((crc << 8) ^ ep_ping_crc.t[((crc >> 8) ^ data[i]) & 0xff]);
  return crc;
}

namespace {
void ep_ping_refuse(const char* what, uint32_t a, uint32_t b) {
  g_ep_ping.bad_input++;
  WLAN_ERR("ep_ping: %s (%u, %u)", what, a, b);
}

// Gives received buffers back to HTC receive.
void ep_ping_return_rx(uint32_t ep, wlan_buf_desc* chain) {
  for (wlan_buf_desc* d = chain; d; d = d->next) {
    ep_ping_buf* b = pbuf(d);
    b->flags = 0;
    b->shift = 0;
    b->delay = 0;
    d->data = buf_area(b);   // back over the HTC header
  }
  _HTC_PipeReturnBuffers(g_ep_ping.htc, ep, chain);
}

// ---- burst pool ----------------------------------------------------------------
ep_ping_buf* pool_take(void) {
  ep_ping_buf* b = g_ep_ping.pool;
  if (!b) return nullptr;
  g_ep_ping.pool = (ep_ping_buf*)b->desc.link;
  g_ep_ping.pool_count--;
  b->desc.link = nullptr;
  b->desc.next = nullptr;
  b->flags = EP_PING_BUF_BURST;
  return b;
}

void pool_put(ep_ping_buf* b) {
  b->flags = 0;
  b->desc.next = nullptr;
  b->desc.link = (wlan_buf_desc*)g_ep_ping.pool;
  g_ep_ping.pool = b;
  g_ep_ping.pool_count++;
}

// ---- sending ---------------------------------------------------------------------
// A single-buffer echo of 2032 to 2036 bytes moves 12 bytes further into
// its buffer, and the rest of the buffer is filled with 0xFF.
void ep_ping_prepare(wlan_buf_desc* msg) {
  ep_ping_buf* b = pbuf(msg);
  if (!msg->next && msg->length >= EP_PING_SHIFT_MIN && msg->length <= EP_PING_SHIFT_MAX) {
    // Move the message 12 bytes further and fill the rest of the buffer.
    uint8_t* end_of_area = buf_area(b) + EP_PING_BLOCK_BYTES;
    if (msg->data + EP_PING_SHIFT + msg->length <= end_of_area) {
      memmove(msg->data + EP_PING_SHIFT, msg->data, msg->length);
      msg->data += EP_PING_SHIFT;
      b->shift = EP_PING_SHIFT;
      uint8_t* fill = msg->data + msg->length;
      b->pad = (uint16_t)(end_of_area - fill);
      memset(fill, EP_PING_FILLER, b->pad);
    }
  }
}

void ep_ping_send(wlan_buf_desc* msg) {
  g_ep_ping.echo_outstanding++;
  ep_ping_prepare(msg);
  _CompleteHTCMsg(g_ep_ping.htc, pbuf(msg)->tx_ep, msg);
}

void ep_ping_arm_queue(uint32_t delay) {
  cmnos_timer_arm(&g_ep_ping.q_timer, delay > EP_PING_LONG_DELAY ? EP_PING_QUEUE_LONG_US : EP_PING_QUEUE_US, 0);
}

void EnqueueMsg(wlan_buf_desc* msg) {
  ep_ping_buf* first = pbuf(msg);
  if (!g_ep_ping.q_active) {
    if (first->delay == 0) {
      ep_ping_send(msg);
      return;
    }
    if (first->delay <= EP_PING_BUSY_DELAY_MAX) {
      cmnos_delay_us(first->delay);
      ep_ping_send(msg);
      return;
    }
  }
  wlan_buf_desc* last = chain_last(msg);
  pbuf(last)->flags |= EP_PING_BUF_QUEUED;
  if (g_ep_ping.q_tail)
    g_ep_ping.q_tail->next = msg;
  else
    g_ep_ping.q_head = msg;
  g_ep_ping.q_tail = last;
  if (!g_ep_ping.q_active) {
    g_ep_ping.q_active = 1;
    ep_ping_arm_queue(first->delay);
  }
}

// Takes the first message off the delayed-send queue.
wlan_buf_desc* queue_take(void) {
  wlan_buf_desc* head = g_ep_ping.q_head;
  A_ASSERT(head);
  wlan_buf_desc* d = head;
  while (!(pbuf(d)->flags & EP_PING_BUF_QUEUED)) d = d->next;
  pbuf(d)->flags = (uint8_t)(pbuf(d)->flags & ~EP_PING_BUF_QUEUED);
  g_ep_ping.q_head = d->next;
  if (!g_ep_ping.q_head) g_ep_ping.q_tail = nullptr;
  d->next = nullptr;
  return head;
}
}  // namespace

void MsgSchedTimerCallback(cmnos_timer*, void*) {
  if (!g_ep_ping.q_head) {
    g_ep_ping.q_active = 0;
    return;
  }
  ep_ping_send(queue_take());
  while (g_ep_ping.q_head) {
    ep_ping_buf* next = pbuf(g_ep_ping.q_head);
    if (next->delay > EP_PING_BUSY_DELAY_MAX) {
      ep_ping_arm_queue(next->delay);
      return;
    }
    if (next->delay) cmnos_delay_us(next->delay);
    ep_ping_send(queue_take());
  }
  g_ep_ping.q_active = 0;
}

// ---- bursts -------------------------------------------------------------------------
namespace {
void SetupRxMessage(uint32_t ep, wlan_buf_desc* chain, uint32_t size) {
  A_ASSERT(size > EP_PING_HDR_LEN);
  const ep_ping_ep_state& e = g_ep_ping.ep[ep];
  ep_ping_ep_state& cur = g_ep_ping.ep[g_ep_ping.cur_ep];
  const ep_ping_burst_cfg* cfg = g_ep_ping.cur_cfg;
  // The first buffer: 8 bytes of HTC header room, then the ping header.
  uint8_t* h = chain->data;
  memset(h, 0, EP_PING_HDR_LEN);
  h[EP_PING_OFF_SENT_SVC] = e.target_svc;
  h[EP_PING_OFF_TARGET_SVC] = e.target_svc;
  memcpy(h + EP_PING_OFF_MAGIC, ep_ping_magic, sizeof ep_ping_magic);
  memcpy(h + EP_PING_OFF_CFG_BYTES, cfg->hdr_bytes, 2);
  wlan_put_le32(h + EP_PING_OFF_SEQ, cur.seq);
  cur.seq++;
  wlan_put_le16(h + EP_PING_OFF_PAYLOAD_LEN, (uint16_t)(size - EP_PING_HDR_LEN));
  // Payload.
  uint32_t left = size - EP_PING_HDR_LEN;
  uint32_t counter = 0;
  uint16_t crc = 0;
  const uint32_t now = cmnos_get_time_us();
  for (wlan_buf_desc* d = chain; d; d = d->next) {
    uint8_t* p = d == chain ? h + EP_PING_HDR_LEN : d->data;
    uint32_t room = d == chain ? EP_PING_BUF_BYTES - HTC_HDR_LEN - EP_PING_HDR_LEN : EP_PING_BUF_BYTES;
    uint32_t n = left < room ? left : room;
    if (cfg->flags & EP_PING_BURST_RANDOM_BYTES) {
      uint16_t x = (uint16_t)((cur.seq + now) % 65536);
      for (uint32_t i = 0; i < n; i++) {
        x = lfsr_step(x);
        p[i] = (uint8_t)x;
      }
    } else if (!(cfg->flags & EP_PING_BURST_KEEP_PAYLOAD)) {
      for (uint32_t i = 0; i < n; i++) p[i] = (uint8_t)counter++;
    }
    if (cfg->flags & EP_PING_BURST_CRC) crc = ep_ping_crc16(p, n, crc);
    d->length = (uint16_t)(n + (d == chain ? EP_PING_HDR_LEN : 0));
    left -= n;
  }
  wlan_put_le16(h + EP_PING_OFF_PAYLOAD_CRC, (cfg->flags & EP_PING_BURST_CRC) ? crc : 0);
  wlan_put_le16(h + EP_PING_OFF_HDR_CRC,
                ep_ping_crc16(h + EP_PING_HDR_CRC_FROM, EP_PING_OFF_HDR_CRC - EP_PING_HDR_CRC_FROM, 0));
}
}  // namespace

void SendRxContBurst(uint32_t ep) {
  if (ep >= HTC_MAX_ENDPOINTS) return;
  ep_ping_ep_state& e = g_ep_ping.ep[ep];
  if (!e.burst_active || g_ep_ping.pool_count < e.start_bufs || !g_ep_ping.cur_cfg) return;
  const ep_ping_burst_cfg* cfg = g_ep_ping.cur_cfg;
  if (cfg->flags & EP_PING_BURST_RANDOM_SIZE) g_ep_ping.gen = (uint16_t)(g_ep_ping.ep[g_ep_ping.cur_ep].seq + cmnos_get_time_us());
  wlan_buf_desc* msgs[EP_PING_BURST_MAX_COUNT];
  uint32_t built = 0;
  for (uint32_t i = 0; i < cfg->count && i < EP_PING_BURST_MAX_COUNT; i++) {
    uint32_t size = cfg->size;
    if (cfg->flags & EP_PING_BURST_RANDOM_SIZE) {
      g_ep_ping.gen = lfsr_step(g_ep_ping.gen);
      size = ((uint32_t)g_ep_ping.gen * cfg->size) >> 16;
      if (size < EP_PING_BURST_MIN_SIZE) size = EP_PING_BURST_MIN_SIZE;
    }
    const uint32_t need = (size + HTC_HDR_LEN + EP_PING_BUF_BYTES - 1) / EP_PING_BUF_BYTES;
    A_ASSERT(need <= e.bufs_per_msg);
    // The limit is this burst's own: bursts of other endpoints do not count.
    if (g_ep_ping.pool_count < need || __atomic_load_n(&e.inflight, __ATOMIC_RELAXED) + need > e.inflight_max) break;
    wlan_buf_desc* head = nullptr;
    wlan_buf_desc* tail = nullptr;
    for (uint32_t k = 0; k < need; k++) {
      ep_ping_buf* b = pool_take();
      b->desc.data = buf_area(b) + (k == 0 ? HTC_HDR_LEN : 0);
      b->desc.length = 0;
      b->rx_ep = 0;
      b->burst_ep = (uint8_t)ep;
      if (tail)
        tail->next = &b->desc;
      else
        head = &b->desc;
      tail = &b->desc;
    }
    // Counted before the send: the completion may run on another thread
    // at once, and counts down atomically.
    __atomic_fetch_add(&e.inflight, need, __ATOMIC_RELAXED);
    pbuf(head)->flags |= EP_PING_BUF_HDR;
    pbuf(head)->tx_ep = e.target_ep;
    SetupRxMessage(ep, head, size);
    msgs[built++] = head;
  }
  if (!built) return;
  g_ep_ping.burst_sending = 1;
  _HTC_SendArray(g_ep_ping.htc, e.target_ep, msgs, built);
  g_ep_ping.burst_sending = 0;
  e.sent += built;
  e.last_send_us = cmnos_get_time_us64();
  if (g_ep_ping.pending_ep == (int32_t)ep) g_ep_ping.pending_ep = -1;
}

void ep_ping_burst_watchdog(cmnos_timer*, void*) {
  const uint64_t now = cmnos_get_time_us64();
  g_ep_ping.pending_ep = -1;
  for (uint32_t ep = 0; ep < HTC_MAX_ENDPOINTS; ep++) {
    const ep_ping_ep_state& e = g_ep_ping.ep[ep];
    if (e.burst_active && now - e.last_send_us > (uint64_t)EP_PING_WATCHDOG_STALE_MS * 1000) {
      g_ep_ping.pending_ep = (int32_t)ep;
      break;
    }
  }
  // A stalled burst (nothing in flight to complete) is resumed from here,
  // with the stalled endpoint as the current one.
  if (g_ep_ping.pending_ep >= 0) {
    g_ep_ping.cur_ep = (uint32_t)g_ep_ping.pending_ep;
    g_ep_ping.cur_cfg = &g_ep_ping.ep[g_ep_ping.cur_ep].cfg;
    SendRxContBurst(g_ep_ping.cur_ep);
  }
}

namespace {
// Command 5 on endpoint `ep`: start a burst, or stop the running one.
void ep_ping_burst_start(uint32_t ep, const uint8_t* h) {
  ep_ping_ep_state& e = g_ep_ping.ep[ep];
  if (e.burst_active) {
    e.burst_active = 0;
    return;
  }
  ep_ping_burst_cfg cfg;
  cfg.count = wlan_get_le16(h + EP_PING_OFF_BURST_CFG);
  cfg.size = wlan_get_le16(h + EP_PING_OFF_BURST_CFG + 2);
  cfg.flags = wlan_get_le16(h + EP_PING_OFF_BURST_CFG + 4);
  memcpy(cfg.hdr_bytes, h + EP_PING_OFF_BURST_CFG + 6, 2);
  if (cfg.count == 0 || cfg.size <= EP_PING_HDR_LEN || cfg.size > EP_PING_MAX_MSG) {
    ep_ping_refuse("burst refused: count, size", cfg.count, cfg.size);
    return;
  }
  if (cfg.count > EP_PING_BURST_MAX_COUNT) cfg.count = EP_PING_BURST_MAX_COUNT;
  e.cfg = cfg;
  g_ep_ping.cur_cfg = &e.cfg;
  g_ep_ping.cur_ep = ep;
  e.bufs_per_msg = (uint8_t)((cfg.size + HTC_HDR_LEN + EP_PING_BUF_BYTES - 1) / EP_PING_BUF_BYTES);
  uint32_t limit = (EP_PING_INFLIGHT_MAX / e.bufs_per_msg) * e.bufs_per_msg;
  if (limit > (uint32_t)cfg.count * e.bufs_per_msg) limit = (uint32_t)cfg.count * e.bufs_per_msg;
  e.start_bufs = limit < EP_PING_POOL_START_MAX ? limit : EP_PING_POOL_START_MAX;
  e.inflight_max = limit;
  const uint8_t dest = h[EP_PING_OFF_DEST_SVC];
  e.target_svc = dest;
  e.target_ep = g_ep_ping.s[dest].ep;
  e.sent = 0;
  e.seq = 0;
  e.burst_active = 1;
  SendRxContBurst(ep);
}
}  // namespace

// ---- receive ----------------------------------------------------------------------------
void ep_ping_recvdone_multiple(uint32_t ep, wlan_buf_desc** bufs, uint32_t count) {
  if (ep < 1 || ep >= HTC_MAX_ENDPOINTS || g_ep_ping.ep[ep].svc_index >= EP_PING_SERVICES) {
    ep_ping_refuse("receive on a non-ping endpoint", ep, count);
    for (uint32_t i = 0; i < count; i++) ep_ping_return_rx(ep < HTC_MAX_ENDPOINTS ? ep : 0, bufs[i]);
    return;
  }
  if (count > EP_PING_MAX_RECV) {
    ep_ping_refuse("too many messages at once", count, EP_PING_MAX_RECV);
    for (uint32_t i = 0; i < count; i++) ep_ping_return_rx(ep, bufs[i]);
    return;
  }
  ep_ping_svc_state& rs = g_ep_ping.s[g_ep_ping.ep[ep].svc_index];
  wlan_buf_desc* echoes[EP_PING_MAX_RECV];
  uint32_t n_echo = 0;
  bool all_direct = !g_ep_ping.q_active;
  wlan_buf_desc* ret_head = nullptr;
  wlan_buf_desc* ret_tail = nullptr;
  auto give_back = [&](wlan_buf_desc* m) {
    if (ret_tail)
      ret_tail->next = m;
    else
      ret_head = m;
    ret_tail = chain_last(m);
  };
  for (uint32_t i = 0; i < count; i++) {
    wlan_buf_desc* m = bufs[i];
    const uint32_t total = chain_len(m);
    uint8_t* h = m->data;
    if (m->length < EP_PING_HDR_LEN || (int8_t)h[EP_PING_OFF_DEST_SVC] < 0 || h[EP_PING_OFF_DEST_SVC] > 8) {
      give_back(m);   // not a ping message
      continue;
    }
    const uint16_t cmd = wlan_get_le16(h + EP_PING_OFF_CMD);
    const uint8_t dest = h[EP_PING_OFF_DEST_SVC];
    const bool needs_dest = cmd == EP_PING_CMD_ECHO || cmd == EP_PING_CMD_STATS || cmd == EP_PING_CMD_STOP_ECHO ||
                            cmd == EP_PING_CMD_BURST;
    if (needs_dest && (dest >= EP_PING_SERVICES || g_ep_ping.s[dest].ep >= HTC_MAX_ENDPOINTS)) {
      ep_ping_refuse("destination service not connected", dest, cmd);
      give_back(m);
      continue;
    }
    rs.rx++;
    bool echo = false;
    switch (cmd) {
      case EP_PING_CMD_RESET:
        rs.rx = 0;
        rs.errors = 0;
        break;
      case EP_PING_CMD_STATS:
        rs.rx--;
        wlan_put_le32(h + EP_PING_OFF_STAT_RX, rs.rx);
        wlan_put_le32(h + EP_PING_OFF_STAT_ERR, rs.errors);
        echo = true;
        break;
      case EP_PING_CMD_CHECK_CRC:
        if (h[EP_PING_OFF_FLAGS] & EP_PING_FLAG_CRC) {
          uint32_t want = wlan_get_le16(h + EP_PING_OFF_PAYLOAD_LEN);
          const uint32_t have = total - EP_PING_HDR_LEN;
          if (want > have) want = have;   // never past the bytes the chain holds
          uint16_t crc = 0;
          uint32_t off = EP_PING_HDR_LEN;
          for (wlan_buf_desc* d = m; d && want; d = d->next, off = 0) {
            uint32_t n = d->length > off ? d->length - off : 0;
            if (n > want) n = want;
            crc = ep_ping_crc16(d->data + off, n, crc);
            want -= n;
          }
          if (crc != wlan_get_le16(h + EP_PING_OFF_PAYLOAD_CRC)) rs.errors++;
        }
        break;
      case EP_PING_CMD_BURST:
        ep_ping_burst_start(ep, h);
        break;
      case EP_PING_CMD_STOP_ECHO:
        g_ep_ping.ep[ep].burst_active = 0;
        echo = true;
        break;
      case EP_PING_CMD_ECHO:
        echo = true;
        break;
      default:
        break;
    }
    if (!echo) {
      give_back(m);
      continue;
    }
    const uint8_t tx_ep = g_ep_ping.s[dest].ep;
    h[EP_PING_OFF_SENT_SVC] = g_ep_ping.ep[tx_ep].svc_index;
    h[EP_PING_OFF_RECV_SVC] = g_ep_ping.ep[ep].svc_index;
    for (wlan_buf_desc* d = m; d; d = d->next) {
      pbuf(d)->rx_ep = (uint8_t)ep;
      pbuf(d)->tx_ep = tx_ep;
    }
    ep_ping_buf* first = pbuf(m);
    first->flags |= EP_PING_BUF_HDR;
    first->delay = (h[EP_PING_OFF_FLAGS] & EP_PING_FLAG_DELAY) ? (uint16_t)total : 0;
    if (first->delay) all_direct = false;
    echoes[n_echo++] = m;
  }
  if (ret_head) ep_ping_return_rx(ep, ret_head);
  if (!n_echo) return;
  if (all_direct && !g_ep_ping.q_active) {
    // One HTC send per run of echoes to the same endpoint.
    uint32_t start = 0;
    for (uint32_t i = 1; i <= n_echo; i++) {
      if (i < n_echo && pbuf(echoes[i])->tx_ep == pbuf(echoes[start])->tx_ep) continue;
      for (uint32_t k = start; k < i; k++) ep_ping_prepare(echoes[k]);
      g_ep_ping.echo_outstanding += i - start;
      _HTC_SendArray(g_ep_ping.htc, pbuf(echoes[start])->tx_ep, &echoes[start], i - start);
      start = i;
    }
    return;
  }
  for (uint32_t i = 0; i < n_echo; i++) EnqueueMsg(echoes[i]);
}

// ---- send completion ---------------------------------------------------------------------
void ep_ping_senddone(uint32_t ep, wlan_buf_desc* chain) {
  A_ASSERT(ep && chain);
  if (ep < HTC_MAX_ENDPOINTS) {
    g_ep_ping.cur_ep = ep;
    g_ep_ping.cur_cfg = &g_ep_ping.ep[ep].cfg;
  }
  bool burst_freed = false;
  wlan_buf_desc* ret_head = nullptr;
  wlan_buf_desc* ret_tail = nullptr;
  uint32_t ret_ep = 0;
  wlan_buf_desc* next;
  for (wlan_buf_desc* d = chain; d; d = next) {
    next = d->next;
    d->next = nullptr;
    ep_ping_buf* b = pbuf(d);
    if (b->flags & EP_PING_BUF_BURST) {
      ep_ping_ep_state& owner = g_ep_ping.ep[b->burst_ep < HTC_MAX_ENDPOINTS ? b->burst_ep : 0];
      A_ASSERT(__atomic_load_n(&owner.inflight, __ATOMIC_RELAXED) > 0);
      __atomic_fetch_sub(&owner.inflight, 1, __ATOMIC_RELAXED);
      pool_put(b);
      burst_freed = true;
      continue;
    }
    A_ASSERT(b->rx_ep >= 1 && b->rx_ep < HTC_MAX_ENDPOINTS);
    if (b->flags & EP_PING_BUF_HDR) {
      for (uint32_t i = 0; i < b->pad; i++) A_ASSERT(d->data[d->length + i] == EP_PING_FILLER);
      A_ASSERT(g_ep_ping.echo_outstanding > 0);
      g_ep_ping.echo_outstanding--;
      g_ep_ping.echo_completed++;
    }
    if (ret_head && ret_ep != b->rx_ep) {
      ep_ping_return_rx(ret_ep, ret_head);
      ret_head = ret_tail = nullptr;
    }
    ret_ep = b->rx_ep;
    b->pad = 0;
    if (ret_tail)
      ret_tail->next = d;
    else
      ret_head = d;
    ret_tail = d;
  }
  if (ret_head) ep_ping_return_rx(ret_ep, ret_head);
  // A completion inside the burst's own send (HTC completed the message at
  // once: suspended, or no send pipe) does not start the next pass from
  // there, which would repeat without end; the next completion or the
  // watchdog continues the burst.
  if (burst_freed && !g_ep_ping.burst_sending) {
    if (g_ep_ping.pending_ep >= 0 && (uint32_t)g_ep_ping.pending_ep != ep)
      SendRxContBurst((uint32_t)g_ep_ping.pending_ep);
    else
      SendRxContBurst(ep);
  }
}

// ---- set-up ------------------------------------------------------------------------------
void setup_complete_ex(void* cookie) {
  A_ASSERT_LINE((uintptr_t)cookie == EP_PING_SETUP_COOKIE, LINE_SETUP_COOKIE);
}

uint32_t service_connect(htc_service* svc, uint32_t ep, const uint8_t*, uint32_t, uint8_t*, uint32_t*) {
  uint32_t idx = EP_PING_SERVICES;
  for (uint32_t i = 0; i < EP_PING_SERVICES; i++)
    if (ep_ping_service_ids[i] == svc->service_id) idx = i;
  A_ASSERT_LINE(idx < EP_PING_SERVICES && ep < HTC_MAX_ENDPOINTS, LINE_CONNECT_SERVICE);
  g_ep_ping.s[idx].ep = (uint8_t)ep;
  g_ep_ping.ep[ep].svc_index = (uint8_t)idx;
  if (!g_ep_ping.timers_made) {
    g_ep_ping.timers_made = 1;
    cmnos_timer_setfn(&g_ep_ping.q_timer, MsgSchedTimerCallback, nullptr);
    cmnos_timer_setfn(&g_ep_ping.wd_timer, ep_ping_burst_watchdog, nullptr);
    cmnos_timer_arm(&g_ep_ping.wd_timer, EP_PING_WATCHDOG_US, 1);
  }
  return 0;
}

void AllocateRxBuffers(void) {
  g_ep_ping.bufs = (ep_ping_buf*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, EP_PING_BUFS * (uint32_t)sizeof(ep_ping_buf));
  for (uint32_t i = 0; i < EP_PING_BUFS; i++) {
    // 2056 bytes aligned up to 64: 2048 usable plus room for a shifted echo.
    // Arena 1, or the general arena when arena 1 is short or absent.
    auto* raw = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, EP_PING_BLOCK_BYTES + 63);
    if (!raw) raw = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, EP_PING_BLOCK_BYTES + 63);
    uint8_t* area = (uint8_t*)(((uintptr_t)raw + 63) & ~(uintptr_t)63);
    ep_ping_buf* b = &g_ep_ping.bufs[i];
    b->desc.block = area;
    b->desc.data = area;
    b->desc.capacity = EP_PING_BUF_BYTES;
    b->desc.owner_thread = 0xff;
    if (i < EP_PING_RX_BUFS)
      _HTC_PipeReturnBuffers(g_ep_ping.htc, 0, &b->desc);
    else
      pool_put(b);
  }
}

void endpointping_setup(void) {
  // The HIF and pipe-configuration tables are installed by the mode switch
  // (wlan_start_by_mode) before this runs; HTC's here.
  htc_module_install();
  if (g_pipecfg_ops.apply_service_map) g_pipecfg_ops.apply_service_map();
  g_ep_ping_hif_installed = 1;
  g_ep_ping.pending_ep = -1;
  for (uint32_t i = 0; i < HTC_MAX_ENDPOINTS; i++) {
    g_ep_ping.ep[i].svc_index = EP_NONE;
    g_ep_ping.ep[i].target_ep = EP_NONE;
  }
  for (uint32_t i = 0; i < EP_PING_SERVICES; i++) g_ep_ping.s[i].ep = EP_NONE;
  g_ep_ping.htc = _HTC_InitEx(0, setup_complete_ex, EP_PING_HTC_MAX_MSG, (void*)(uintptr_t)EP_PING_SETUP_COOKIE);
  _HTC_RecvBufReserve(g_ep_ping.htc, EP_PING_BUFS);
  for (uint32_t i = 0; i < EP_PING_SERVICES; i++) {
    htc_service* s = &g_ep_ping.svc[i];
    s->service_id = ep_ping_service_ids[i];
    A_ASSERT_LINE(s->service_id, LINE_NO_SERVICE_ID);
    s->connect = service_connect;
    s->batch_recv = ep_ping_recvdone_multiple;
    s->send_done = ep_ping_senddone;
    s->max_msg_len = EP_PING_MAX_MSG;
    _HTC_RegisterService(g_ep_ping.htc, s);
  }
  AllocateRxBuffers();
  cmnos_timer_stats_init();
}

void endpointping_main(void) {
  endpointping_setup();
  // The lower MAC's power management (wal_pm_init) lies above this layer:
  // the platform runs it before this start. The threads take their
  // priorities and stacks from the configuration block.
  if (!g_wlan_fw_config) wlan_fw_config_init();
  // The threads serve the copy engines of their pipes; "WLAN RT" takes HTC's
  // suspend message and starts the packet log and HTC.
  ce_thread_register();
  htc_thread_register();
  pktlog_thread_register();
  cmnos_threads_create();
}
