// Network buffers.
//
// Flow of the large buffers: wlan_buf_alloc_buffer frees the MAC buffers into
// the pool and returns each host-message buffer as if HTC had used it, so it
// is counted for endpoint 0; once wlan_buf_init binds interface 0, the pool
// hands host-message buffers to wlan_buf_htc_rx_replenish, which posts them
// to the HTC endpoints that want buffers. When the module initialisation
// binds interfaces 1 and 2, the pool hands MAC buffers to
// wlan_buf_mac_buffer_dispatcher: the first chain of a MAC type goes straight
// into its receive ring, later chains through thread message 0 on "WLAN BE",
// the only thread that touches the rings afterwards.
//
// Management and small buffers never enter the pool: they sit on two lists
// with free counts. A management request without the reserve flag is refused
// while the free count is not above the reserve, so the reserve stays for
// requests that carry the flag; the reserve drops only when such a request
// actually gets a buffer.
//
// wlan_buf_recycle_buffers takes back a chain of any kind on its owner thread.
// A block's per-use fields are cleared before the buffer is handed back,
// because a handed-back buffer may be in use again at once.
#include "buf/wlan_buf.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wlan_buf");

namespace {
enum : uint32_t {
  WLAN_BUF_LINE_MAC_TYPES = 158,
  WLAN_BUF_LINE_MAC_INDEX = 567,
  WLAN_BUF_LINE_OWNER_THREAD = 675,
  WLAN_BUF_LINE_KIND = 758,
  WLAN_BUF_LINE_TX_NULL = 786,
  WLAN_BUF_LINE_TX_OWNER = 799,
  WLAN_BUF_LINE_SMALL_FLAGS = 885,
  WLAN_BUF_LINE_NO_RESERVE = 902,
  WLAN_BUF_LINE_MGMT_FLAGS = 917,
  WLAN_BUF_LINE_RX_NO_HEAD = 943,
  WLAN_BUF_LINE_NO_BE = 981,
  WLAN_BUF_LINE_MSG_ALLOC = 987,
  WLAN_BUF_LINE_DISPATCH_TYPE = 1021,
  WLAN_BUF_LINE_RX_COUNT = 1053,
  WLAN_BUF_LINE_RX_TYPE = 1057,
  WLAN_BUF_LINE_RX_WALK = 1068,
  WLAN_BUF_LINE_RXBUF = 1093,
  WLAN_BUF_LINE_CNT_CLASS = 1134,
  WLAN_BUF_LIST_MAX = 255,   // the list free counts are 8-bit
};

// MAC buffer types: {pool interface, configuration entry}.
struct wlan_buf_mac_type {
  uint32_t intf;
  uint32_t entry;
};
constexpr wlan_buf_mac_type wlan_buf_mac_types[WLAN_BUF_MAC_TYPES_MAX] = {
    {BUF_POOL_INTF_MAC0, WLAN_BUF_CFG_MAC0},
    {BUF_POOL_INTF_MAC1, WLAN_BUF_CFG_MAC1},
};

inline uint16_t* wlan_buf_cfg_entry(uint16_t* config, uint32_t entry) {
  return config + (size_t)entry * WLAN_BUF_CFG_ENTRY_HALVES;
}

inline uint8_t wlan_buf_self_thread(void) {
  int32_t id = cmnos_thread_self_id();
  return id < 0 ? (uint8_t)WLAN_BUF_THREAD_NONE : (uint8_t)id;
}

// The per-use fields of a block: its request flags and endpoint.
inline void wlan_buf_block_clear_use(uint8_t* block) {
  wlan_buf_block_set_word0(block, 0);
  wlan_buf_block_set_endpoint(block, 0);
}

// Appends one descriptor to a list linked through `link`.
inline void wlan_buf_list_append(wlan_buf_desc** head, wlan_buf_desc** tail, wlan_buf_desc* d) {
  d->link = nullptr;
  if (*tail)
    (*tail)->link = d;
  else
    *head = d;
  *tail = d;
}

inline wlan_buf_desc* wlan_buf_list_take(wlan_buf_desc** head, wlan_buf_desc** tail) {
  wlan_buf_desc* d = *head;
  if (!d) return nullptr;
  *head = d->link;
  if (!*head) *tail = nullptr;
  d->link = nullptr;
  return d;
}

// Prepares a host-message buffer for an HTC receive post.
void wlan_buf_prepare_htc_rx(wlan_buf_desc* d) {
  uint8_t* b = d->block;
  memset(b, 0, WLAN_BUF_HDR_CLEAR_BYTES);
  wlan_buf_block_set_kind(b, WLAN_BUF_KIND_DATA);
  b[WLAN_BUF_HDR_MARK0] = WLAN_BUF_HDR_MARK0_VALUE;
  b[WLAN_BUF_HDR_MARK1] = WLAN_BUF_HDR_MARK1_VALUE;
  wlan_buf_block_set_data_ptr(b, b + WLAN_BUF_LARGE_DATA_OFFSET);
  d->next = nullptr;
  d->data = b + WLAN_BUF_LARGE_DATA_OFFSET;
  d->length = 0;
  d->capacity = WLAN_BUF_LARGE_CAPACITY;
  d->flags = (uint16_t)(WLAN_BUF_FLAGS_HTC_RX | (d->flags & WLAN_BUF_FLAGS_KEEP_MASK));
}

inline uint32_t wlan_buf_mac_type_of(const wlan_buf_desc* d) {
  return (uint32_t)(d->owner & BUF_POOL_OWNER_INTF_MASK) - 1;
}
}  // namespace

WLAN_BSS wlan_buf_ctxt* g_wlan_buf_ctxt;
WLAN_BSS htc_ctxt* g_wlan_buf_htc_handle;
WLAN_BSS const wlan_buf_htc_ops* g_wlan_buf_htc_ops;
WLAN_BSS static wlan_buf_rx_ring_reque_fn wlan_buf_rx_ring_reque;

void wlan_buf_htc_register(htc_ctxt* htc, const wlan_buf_htc_ops* ops) {
  g_wlan_buf_htc_handle = htc;
  g_wlan_buf_htc_ops = ops;
}

void wlan_buf_set_mac_rx_ring(uint32_t mac_type, void* ring, wlan_buf_rx_ring_reque_fn reque) {
  A_ASSERT(g_wlan_buf_ctxt && mac_type < WLAN_BUF_MAC_TYPES_MAX);
  g_wlan_buf_ctxt->rx_ring[mac_type] = ring;
  wlan_buf_rx_ring_reque = reque;
}

// Carves `count` blocks of `block_bytes` from arena 1 for the descriptors
// from `d` on (data after the common header, the rest of the block as
// capacity), marks each block with `kind` and appends it to the list.
// Returns the area.
static uint8_t* wlan_buf_carve_list(wlan_buf_desc* d, uint32_t count, uint32_t block_bytes, uint8_t kind,
                                    wlan_buf_desc** head, wlan_buf_desc** tail) {
  uint8_t* area = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE, count * block_bytes);
  for (uint32_t i = 0; i < count; i++, d++) {
    d->block = area + (size_t)i * block_bytes;
    d->data = d->block + WLAN_BUF_MGMT_DATA_OFFSET;
    d->capacity = block_bytes - WLAN_BUF_MGMT_DATA_OFFSET;
    d->owner_thread = WLAN_BUF_THREAD_NONE;
    wlan_buf_block_set_kind(d->block, kind);
    wlan_buf_list_append(head, tail, d);
  }
  return area;
}

void wlan_buf_init(uint32_t mac_types) {
  A_ASSERT_LINE(mac_types <= WLAN_BUF_MAC_TYPES_MAX, WLAN_BUF_LINE_MAC_TYPES);
  if (!g_wlan_buf_ctxt) {
    auto* ctx = (wlan_buf_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_buf_ctxt));
    cmnos_rmutex_init(&ctx->htc_lock);
    g_wlan_buf_ctxt = ctx;
  }
  buf_pool_init();
  g_wlan_buf_ctxt->mac_types = mac_types;
  auto* config = (uint16_t*)wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_BUF_BLOCK, 0);
  wlan_buf_alloc_buffer(config);
  uint16_t* host = wlan_buf_cfg_entry(config, WLAN_BUF_CFG_HOST_MSG);
  if (host[BUF_POOL_CFG_COUNT]) buf_pool_set_dispatcher(BUF_POOL_INTF_HTC, wlan_buf_htc_rx_replenish, host, 1);
}

void wlan_buf_alloc_buffer(uint16_t* config) {
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  uint32_t host_count = wlan_buf_cfg_entry(config, WLAN_BUF_CFG_HOST_MSG)[BUF_POOL_CFG_COUNT];
  uint16_t* mgmt_cfg = wlan_buf_cfg_entry(config, WLAN_BUF_CFG_MGMT);
  uint32_t mgmt_count = mgmt_cfg[BUF_POOL_CFG_COUNT];
  uint32_t small_count = wlan_buf_cfg_entry(config, WLAN_BUF_CFG_SMALL)[BUF_POOL_CFG_COUNT];
  A_ASSERT(mgmt_count <= WLAN_BUF_LIST_MAX && small_count <= WLAN_BUF_LIST_MAX);

  // Descriptors of every class in one array.
  uint32_t total = host_count + mgmt_count + small_count;
  for (uint32_t t = 0; t < ctx->mac_types; t++) {
    A_ASSERT_LINE(t < WLAN_BUF_MAC_TYPES_MAX, WLAN_BUF_LINE_MAC_INDEX);
    total += wlan_buf_cfg_entry(config, wlan_buf_mac_types[t].entry)[BUF_POOL_CFG_COUNT];
  }
  ctx->descs = (wlan_buf_desc*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, total * (uint32_t)sizeof(wlan_buf_desc));
  ctx->desc_count = total;
  wlan_buf_desc* d = ctx->descs;

  // MAC buffers: one area per type, all freed into the pool.
  for (uint32_t t = 0; t < ctx->mac_types; t++) {
    uint32_t count = wlan_buf_cfg_entry(config, wlan_buf_mac_types[t].entry)[BUF_POOL_CFG_COUNT];
    uint8_t* area = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE, count * WLAN_BUF_LARGE_BLOCK_BYTES);
    ctx->mac_area[t] = area;
    buf_pool_chain chain = {nullptr, nullptr, 0};
    for (uint32_t i = 0; i < count; i++, d++) {
      d->block = area + (size_t)i * WLAN_BUF_LARGE_BLOCK_BYTES;
      d->data = d->block + WLAN_BUF_LARGE_DATA_OFFSET;
      d->capacity = WLAN_BUF_LARGE_CAPACITY;
      d->owner = (uint8_t)(wlan_buf_mac_types[t].intf | BUF_POOL_OWNER_VALID);
      d->owner_thread = WLAN_BUF_THREAD_NONE;
      wlan_buf_list_append(&chain.head, &chain.tail, d);
      chain.count++;
    }
    buf_pool_free(&chain);
  }

  // Host-message buffers: returned one by one as if HTC had used them.
  for (uint32_t i = 0; i < host_count; i++, d++) {
    d->block = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE, WLAN_BUF_LARGE_BLOCK_BYTES);
    d->data = d->block + WLAN_BUF_LARGE_DATA_OFFSET;
    d->capacity = WLAN_BUF_LARGE_CAPACITY;
    d->owner = (uint8_t)(BUF_POOL_INTF_HTC | BUF_POOL_OWNER_VALID);
    d->owner_thread = WLAN_BUF_THREAD_NONE;
    wlan_buf_return_tx_buffers(d, 0);
  }

  // Management buffers.
  ctx->mgmt_area = wlan_buf_carve_list(d, mgmt_count, WLAN_BUF_MGMT_BLOCK_BYTES, WLAN_BUF_KIND_MGMT, &ctx->mgmt_head,
                                       &ctx->mgmt_tail);
  d += mgmt_count;
  ctx->mgmt_free = (uint8_t)mgmt_count;
  ctx->mgmt_reserve[0] = (uint8_t)mgmt_cfg[BUF_POOL_CFG_RESERVE];
  cmnos_rmutex_init(&ctx->mgmt_lock);

  // Small buffers.
  ctx->small_area = wlan_buf_carve_list(d, small_count, WLAN_BUF_SMALL_BLOCK_BYTES, WLAN_BUF_KIND_SMALL,
                                        &ctx->small_head, &ctx->small_tail);
  d += small_count;
  ctx->small_free = (uint8_t)small_count;
  cmnos_rmutex_init(&ctx->small_lock);

  // HTC learns how many host-message buffers there are.
  wlan_buf_htc_recv_buf_count(host_count);
}

void wlan_buf_htc_rx_replenish(buf_pool_chain* chain) {
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  A_ASSERT(ctx);
  cmnos_rmutex_lock(&ctx->htc_lock);
  if (chain && chain->count && chain->head) {
    if (ctx->pending_tail)
      ctx->pending_tail->link = chain->head;
    else
      ctx->pending_head = chain->head;
    ctx->pending_tail = chain->tail;
    ctx->pending_count += chain->count;
  }
  cmnos_rmutex_unlock(&ctx->htc_lock);
  if (!wlan_buf_htc_takes_buffers()) return;

  // The lock is taken only for an endpoint that wants buffers while some are
  // pending. Whoever raises an endpoint's wanted count (under the lock) calls
  // this again afterwards, so a count seen as 0 here is served by that call.
  for (uint32_t ep = 0; ep < WLAN_BUF_HTC_ENDPOINTS; ep++) {
    if (!__atomic_load_n(&ctx->pending_head, __ATOMIC_ACQUIRE)) break;
    if (!__atomic_load_n(&ctx->ep_wanted[ep], __ATOMIC_RELAXED)) continue;
    wlan_buf_desc* head = nullptr;
    wlan_buf_desc* tail = nullptr;
    cmnos_rmutex_lock(&ctx->htc_lock);
    while (ctx->ep_wanted[ep] && ctx->pending_head) {
      wlan_buf_desc* d = wlan_buf_list_take(&ctx->pending_head, &ctx->pending_tail);
      ctx->pending_count--;
      wlan_buf_prepare_htc_rx(d);
      if (tail)
        tail->next = d;
      else
        head = d;
      tail = d;
      ctx->ep_wanted[ep]--;
    }
    cmnos_rmutex_unlock(&ctx->htc_lock);
    if (head) wlan_buf_htc_return_buffers(ep, head);
  }
}

void wlan_buf_mac_buffer_dispatcher(buf_pool_chain* chain) {
  if (!chain || !chain->count || !chain->head) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_buf_mac_buffer_dispatcher: empty chain ignored");
    return;
  }
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  uint32_t type = wlan_buf_mac_type_of(chain->head);
  A_ASSERT_LINE(type < WLAN_BUF_MAC_TYPES_MAX, WLAN_BUF_LINE_DISPATCH_TYPE);
  if (!ctx->rx_ring_posted[type]) {
    // The first chain of a type is posted during initialisation, before
    // "WLAN BE" owns the ring.
    A_ASSERT(wlan_buf_rx_ring_reque);
    ctx->rx_ring_posted[type] = 1;
    wlan_buf_rx_ring_reque(ctx->rx_ring[type], chain);
    return;
  }
  wlan_mt_buf_send_msg_to_be(type, chain);
}

void wlan_buf_spare_dispatcher(buf_pool_chain* chain) {
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  if (!chain) return;
  cmnos_rmutex_lock(&ctx->htc_lock);
  for (wlan_buf_desc* d = chain->head; d;) {
    wlan_buf_desc* n = d->link;
    d->next = nullptr;
    d->length = 0;
    wlan_buf_block_clear_use(d->block);
    wlan_buf_list_append(&ctx->spare_head, &ctx->spare_tail, d);
    d = n;
  }
  cmnos_rmutex_unlock(&ctx->htc_lock);
}

void wlan_mt_buf_send_msg_to_be(uint32_t mac_type, buf_pool_chain* chain) {
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  cmnos_thread_ctxt* be = cmnos_thread_find_by_name("WLAN BE");
  A_ASSERT_LINE(be, WLAN_BUF_LINE_NO_BE);
  void* buf = cmnos_thread_msg_buf_alloc(be, WLAN_BUF_MSG_RX_RING, sizeof(wlan_buf_rx_ring_msg));
  A_ASSERT_LINE(buf, WLAN_BUF_LINE_MSG_ALLOC);
  wlan_buf_rx_ring_msg msg = {ctx->rx_ring[mac_type], chain->head, chain->tail, chain->count};
  ctx->be_msgs[ctx->be_msg_index % WLAN_BUF_BE_MSG_HISTORY] = msg;
  ctx->be_msg_index++;
  memcpy(buf, &msg, sizeof(msg));
  cmnos_thread_msg_buf_send(be);
}

wlan_buf_desc* wlan_buf_get_mgmt_buffer(uint32_t flags, uint32_t cls) {
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  A_ASSERT(ctx);
  wlan_buf_desc* d;
  if (cls == 0) {
    A_ASSERT_LINE(flags & WLAN_BUF_REQ_MGMT_VALID, WLAN_BUF_LINE_MGMT_FLAGS);
    bool use_reserve = flags & WLAN_BUF_REQ_RESERVE;
    cmnos_rmutex_lock(&ctx->mgmt_lock);
    if (use_reserve && ctx->mgmt_reserve[0] == 0) {
      cmnos_rmutex_unlock(&ctx->mgmt_lock);
      A_ASSERT_LINE(0, WLAN_BUF_LINE_NO_RESERVE);
    }
    if (!use_reserve && ctx->mgmt_free <= ctx->mgmt_reserve[0]) {
      cmnos_rmutex_unlock(&ctx->mgmt_lock);
      return nullptr;
    }
    d = wlan_buf_list_take(&ctx->mgmt_head, &ctx->mgmt_tail);
    if (d) {
      ctx->mgmt_free--;
      if (use_reserve) ctx->mgmt_reserve[0]--;
    }
    cmnos_rmutex_unlock(&ctx->mgmt_lock);
    if (!d) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_buf_get_mgmt_buffer: no management buffer, flags 0x%x", flags);
      return nullptr;
    }
  } else {
    A_ASSERT_LINE(flags & WLAN_BUF_REQ_SMALL_VALID, WLAN_BUF_LINE_SMALL_FLAGS);
    cmnos_rmutex_lock(&ctx->small_lock);
    d = wlan_buf_list_take(&ctx->small_head, &ctx->small_tail);
    if (d) ctx->small_free--;
    cmnos_rmutex_unlock(&ctx->small_lock);
    if (!d) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_buf_get_mgmt_buffer: no small buffer, flags 0x%x", flags);
      return nullptr;
    }
  }
  d->owner_thread = wlan_buf_self_thread();
  d->sub_pool = 0;
  d->next = nullptr;
  d->data = d->block + WLAN_BUF_MGMT_DATA_OFFSET;
  d->length = 0;
  wlan_buf_block_set_data_ptr(d->block, d->data);
  wlan_buf_block_clear_use(d->block);
  wlan_buf_block_set_word0(d->block, flags);
  return d;
}

void wlan_buf_recycle_buffers(wlan_buf_desc* head) {
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  uint8_t self = wlan_buf_self_thread();
  for (wlan_buf_desc* d = head; d;) {
    wlan_buf_desc* next = d->next;
    if (d->owner_thread != self) {
      ctx->bad_owner_desc = d;
      WLAN_MSG(MSG_LEGACY_FATAL, "wlan_buf_recycle_buffers: buffer 0x%x of thread %u recycled by %u",
               (uint32_t)(uintptr_t)d, d->owner_thread, self);
      A_ASSERT_LINE(0, WLAN_BUF_LINE_OWNER_THREAD);
    }
    uint8_t* block = d->block;
    uint32_t req = wlan_buf_block_word0(block);
    uint8_t kind = wlan_buf_block_kind(block);
    uint8_t endpoint = wlan_buf_block_endpoint(block);
    if (req & WLAN_BUF_REQ_TRACE)
      WLAN_MSG(MSG_LEGACY_HIGH, "wlan_buf_recycle_buffers: buffer 0x%x flags 0x%x",
               (uint32_t)(uintptr_t)d, req);
    if (req & WLAN_BUF_REQ_RESERVE) {
      cmnos_rmutex_lock(&ctx->mgmt_lock);
      ctx->mgmt_reserve[d->sub_pool < WLAN_BUF_MGMT_SUB_POOLS ? d->sub_pool : 0]++;
      cmnos_rmutex_unlock(&ctx->mgmt_lock);
    }
    // Before the buffer can be handed back and reused.
    wlan_buf_block_clear_use(block);
    switch (kind) {
      case WLAN_BUF_KIND_DATA:
        if (!next) wlan_buf_return_tx_buffers(head, endpoint);
        break;
      case WLAN_BUF_KIND_CHAIN_WHOLE:
        // The rest of the chain goes back in one piece: nothing is left to walk.
        wlan_buf_return_tx_buffers(d, endpoint);
        return;
      case WLAN_BUF_KIND_TX_SINGLE:
        d->next = nullptr;
        wlan_buf_return_tx_buffers(d, endpoint);
        break;
      case WLAN_BUF_KIND_MAC_IN_FLIGHT:
        ctx->mac_in_flight = nullptr;
        break;
      case WLAN_BUF_KIND_SMALL:
        cmnos_rmutex_lock(&ctx->small_lock);
        wlan_buf_list_append(&ctx->small_head, &ctx->small_tail, d);
        ctx->small_free++;
        cmnos_rmutex_unlock(&ctx->small_lock);
        break;
      case WLAN_BUF_KIND_MGMT:
        cmnos_rmutex_lock(&ctx->mgmt_lock);
        wlan_buf_list_append(&ctx->mgmt_head, &ctx->mgmt_tail, d);
        ctx->mgmt_free++;
        cmnos_rmutex_unlock(&ctx->mgmt_lock);
        break;
      default:
        A_ASSERT_LINE(0, WLAN_BUF_LINE_KIND);
    }
    d = next;
  }
}

void wlan_buf_return_tx_buffers(wlan_buf_desc* chain, uint32_t endpoint) {
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  A_ASSERT_LINE(chain, WLAN_BUF_LINE_TX_NULL);
  A_ASSERT(endpoint < WLAN_BUF_HTC_ENDPOINTS);
  uint8_t owner = chain->owner;
  uint8_t kind = wlan_buf_block_kind(chain->block);
  buf_pool_chain pc = {chain, nullptr, 0};
  for (wlan_buf_desc* d = chain; d;) {
    A_ASSERT_LINE(d->owner == owner, WLAN_BUF_LINE_TX_OWNER);
    wlan_buf_desc* n = d->next;
    d->link = n;
    d->next = nullptr;
    pc.tail = d;
    pc.count++;
    d = n;
  }
  if (kind & WLAN_BUF_KIND_NOT_HOST_MASK) {
    buf_pool_free(&pc);
    return;
  }
  cmnos_rmutex_lock(&ctx->htc_lock);
  ctx->ep_wanted[endpoint] = (uint16_t)(ctx->ep_wanted[endpoint] + pc.count);
  cmnos_rmutex_unlock(&ctx->htc_lock);
  buf_pool_free(&pc);
  wlan_buf_htc_rx_replenish(nullptr);
}

void wlan_buf_rx_chain_free(buf_pool_chain* chain) {
  A_ASSERT_LINE(chain && chain->head, WLAN_BUF_LINE_RX_NO_HEAD);
  wlan_buf_rxbfchain_requeue(chain);
  chain->head = chain->tail = nullptr;
  chain->count = 0;
}

void wlan_buf_rxbfchain_requeue(buf_pool_chain* chain) {
  A_ASSERT_LINE(chain && chain->count && chain->head, WLAN_BUF_LINE_RX_COUNT);
  uint32_t type = wlan_buf_mac_type_of(chain->head);
  A_ASSERT_LINE(type < WLAN_BUF_MAC_TYPES_MAX, WLAN_BUF_LINE_RX_TYPE);
  uint32_t walked = 0;
  for (wlan_buf_desc* d = chain->head; d && walked <= chain->count; d = d->link) walked++;
  A_ASSERT_LINE(walked == chain->count, WLAN_BUF_LINE_RX_WALK);
  wlan_mt_buf_send_msg_to_be(type, chain);
}

void wlan_buf_rxbuf_requeue(wlan_buf_desc* desc) {
  A_ASSERT_LINE(desc, WLAN_BUF_LINE_RXBUF);
  uint32_t type = wlan_buf_mac_type_of(desc);
  A_ASSERT_LINE(type < WLAN_BUF_MAC_TYPES_MAX, WLAN_BUF_LINE_RXBUF);
  desc->link = nullptr;
  buf_pool_chain chain = {desc, desc, 1};
  wlan_mt_buf_send_msg_to_be(type, &chain);
}

uint32_t wlan_buf_get_available_buf_cnt(uint32_t cls) {
  A_ASSERT_LINE(cls <= 1, WLAN_BUF_LINE_CNT_CLASS);
  wlan_buf_ctxt* ctx = g_wlan_buf_ctxt;
  if (!ctx) return 0;
  cmnos_rmutex_lock(&ctx->small_lock);
  uint32_t n = ctx->small_free;
  cmnos_rmutex_unlock(&ctx->small_lock);
  return n;
}
