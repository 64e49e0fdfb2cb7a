// Message service stand-in: service registry, service side (xri_csi_*), the
// client side used by firmware clients (xri_client_*) and the host edge
// (sim_xri.h).
//
// Every connect, disconnect and request goes into the service's event queue
// and raises the service's signal bits; xri_csi_handle_event, called by the
// serving thread, takes the events one at a time and runs the callbacks there
// without holding the registry lock. Responses and indications are encoded
// with the service's description and delivered at once: to the host inbox of
// a host connection, or decoded for a firmware client.
#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "sim_internal.h"
#include "xri.h"

// Carries messages between registered services and their clients, which are host connections known
// by number or firmware clients known by handle. A request travels as an Event, then as a Txn that
// sits in txns() for as long as the service may answer it; leaving that set is what stops a second
// answer. The tables are shared under g_x, which is released before any callback runs, so that
// callbacks can call back in here. Firmware callers block until the serving thread wakes them by
// the address of their Client or Txn, while the host edge waits for the simulator to go idle.
struct xri_csi_service;
struct xri_client_struct;

namespace {

constexpr uint8_t kRespTlv = 0x02;
constexpr uint16_t kResultFailure = 1;
constexpr uint16_t kErrInvalidArg = 0x30;

struct Txn;

struct Client {
  int id = 0;
  xri_csi_service* svc = nullptr;
  void* connection = nullptr;  // what the connect callback handed back
  // Pending until the serving thread has run the connect callback, then Connected or Refused; Gone
  // after a disconnect, a failed connect or the end of the service. Requests and indications pass
  // only while Connected.
  enum State { Pending, Connected, Refused, Gone } state = Pending;
  int connect_rc = 0;
  bool host = false;
  std::vector<sim::XriHostMsg> inbox;  // host connections
  xri_client_struct* fw = nullptr;     // firmware client
};

// One queue entry. Only a Request fills msg_id, txn_no and bytes. A host's request has no txn;
// handle_request makes one for it.
struct Event {
  enum Kind { Connect, Disconnect, Request } kind = Connect;
  Client* client = nullptr;
  uint16_t msg_id = 0;
  uint32_t txn_no = 0;
  std::vector<uint8_t> bytes;
  Txn* txn = nullptr;  // firmware-client request
};

Event make_event(Event::Kind k, Client* c) {
  Event ev;
  ev.kind = k;
  ev.client = c;
  return ev;
}

// One request awaiting its answer. Who owns it depends on the sender: a host request's Txn is made
// by handle_request and deleted by whichever code takes it out of txns(); an asynchronous one is
// on the heap and is deleted once its callback has returned; a synchronous one is on the stack of
// xri_client_send_msg_sync and must not be touched after its waiter is woken.
struct Txn {
  Client* client = nullptr;
  uint16_t msg_id = 0;
  uint32_t txn_no = 0;
  bool answered = false;
  // Firmware-client request.
  void* resp_c_struct = nullptr;
  uint32_t resp_c_struct_len = 0;
  xri_client_recv_msg_async_cb async_cb = nullptr;
  void* async_data = nullptr;
  bool done = false;
  xri_client_error_type err = XRI_NO_ERR;
};

// What became of one host request, kept under its transaction number from xri_host_post until
// xri_host_request_result takes it. cb_result stays -1 if the request callback did not run, as
// after a failed decode.
struct HostOutcome {
  bool decoded = false;
  int cb_result = -1;
  bool answered = false;
  std::vector<uint8_t> response;
};

}  // namespace

struct xri_csi_service {
  xri_idl_service_object_type obj = nullptr;
  xri_csi_connect connect_cb = nullptr;
  xri_csi_disconnect disconnect_cb = nullptr;
  xri_csi_process_req req_cb = nullptr;
  void* cookie = nullptr;
  tovu_anysignal_t* signal = nullptr;
  uint32_t sig = 0;
  uint32_t instance = 0;
  // Cleared by xri_csi_unregister. The record stays in services(), so every search there has to
  // test this.
  bool alive = true;
  // A list, not a deque: an unregistered service's record stays (a client may
  // still look at it) and an empty list holds no memory, where an empty
  // deque keeps its first block for ever, one more with every restart.
  std::list<Event> events;
};

// The handle a firmware caller holds. A client's handle and its Client point to each other; a
// notifier's has no Client and only hears of services that register.
struct xri_client_struct {
  xri_idl_service_object_type obj = nullptr;
  Client* client = nullptr;  // null for a notifier
  xri_client_ind_cb ind_cb = nullptr;
  void* ind_cb_data = nullptr;
  xri_client_error_cb err_cb = nullptr;
  void* err_cb_data = nullptr;
  xri_client_notify_cb notify_cb = nullptr;
  void* notify_cb_data = nullptr;
  xri_client_os_params os{};
  bool released = false;
};

namespace {

// Where this and the simulator's lock are both held, the simulator's is taken first, as in
// xri_client_init. Taking them the other way round could deadlock.
std::mutex g_x;  // the registry
std::vector<xri_csi_service*>& services() {
  static auto* v = new std::vector<xri_csi_service*>();
  return *v;
}
// Entries stay after a disconnect, so the inbox of a closed connection can still be taken; the
// state tells whether a client is usable.
std::map<int, Client*>& clients() {
  static auto* m = new std::map<int, Client*>();
  return *m;
}
// Requests handed to a service and not yet answered. One still queued is not here;
// xri_csi_unregister finds it through its event.
std::set<Txn*>& txns() {
  static auto* s = new std::set<Txn*>();
  return *s;
}
std::map<uint32_t, HostOutcome>& outcomes() {
  static auto* m = new std::map<uint32_t, HostOutcome>();
  return *m;
}
// Released notifier handles are kept (refusing further use) until this many
// more were released, then freed.
constexpr size_t kKeptReleased = 64;
std::deque<xri_client_struct*>& released_notifiers() {
  static auto* d = new std::deque<xri_client_struct*>();
  return *d;
}
std::vector<xri_client_struct*>& notifiers() {
  static auto* v = new std::vector<xri_client_struct*>();
  return *v;
}
std::condition_variable g_reg_cv;  // a service was registered
int g_next_client = 1;
uint32_t g_next_txn = 1;
uint64_t g_dropped_inds = 0;
int g_fail_ind = 0;
bool g_fail_register = false;

xri_csi_service* find_service_locked(uint32_t id, uint32_t instance) {
  for (auto* s : services())
    if (s->alive && s->obj->service_id == id && s->instance == instance) return s;
  return nullptr;
}

// The caller holds g_x. Only addresses are compared and *c is never read, so a handle from before
// a reset can be tested too.
bool client_valid_locked(const Client* c) {
  for (auto& [id, cl] : clients())
    if (cl == c) return true;
  return false;
}

// Queues an event and raises the service's bits (outside the registry lock).
void post_event(xri_csi_service* s, Event ev) {
  tovu_anysignal_t* sig;
  uint32_t bits;
  {
    std::lock_guard<std::mutex> g(g_x);
    // Queued before the bits go up, so the woken thread finds the event. The signal and bits are
    // copied here because they are used after the lock is released.
    s->events.push_back(std::move(ev));
    sig = s->signal;
    bits = s->sig;
  }
  tovu_anysignal_set(sig, bits);
}

// Gives the bytes 02 04 00 01 00 30 00: type, length 4, then two 16-bit codes, low byte first.
// Only the low byte of each code is kept, so both constants must stay below 256.
std::vector<uint8_t> error_response() {
  return {kRespTlv, 4, 0, (uint8_t)kResultFailure, 0, (uint8_t)kErrInvalidArg, 0};
}

// Marks a request done and wakes its waiter. The fields change under the same lock the waiter
// holds when it tests done, so the wake cannot be missed. Once the lock is released a synchronous
// sender may return, and t with its stack frame is gone.
void complete_txn(Txn* t, xri_client_error_type err) {
  std::lock_guard<std::mutex> g(sim::detail::lock());
  t->err = err;
  t->done = true;
  sim::detail::wake(t);
}

// Hands an encoded response to whoever sent the request.
void deliver_response(Txn* t, std::vector<uint8_t> bytes, bool decoded) {
  Client* c = t->client;
  if (c->host) {
    std::lock_guard<std::mutex> g(g_x);
    // Indexing makes the outcome anew if the caller has already taken it, so a late answer is
    // still recorded under its number.
    auto& o = outcomes()[t->txn_no];
    o.decoded = decoded;
    o.answered = true;
    o.response = bytes;
    if (c->state == Client::Connected)
      c->inbox.push_back({sim::XriHostMsg::Response, t->msg_id, t->txn_no, std::move(bytes)});
    return;
  }
  xri_client_struct* fw = c->fw;
  xri_client_error_type err = XRI_NO_ERR;
  // A sender that gave no response struct gets XRI_NO_ERR without a decode.
  if (t->resp_c_struct &&
      xri_idl_message_decode(fw->obj, XRI_IDL_RESPONSE, t->msg_id, bytes.data(), (uint32_t)bytes.size(),
                             t->resp_c_struct, t->resp_c_struct_len) != XRI_IDL_LIB_NO_ERR)
    err = XRI_DECODE_ERR;
  if (t->async_cb) {
    t->async_cb(fw, t->msg_id, t->resp_c_struct, t->resp_c_struct_len, t->async_data, err);
    std::lock_guard<std::mutex> g(g_x);
    txns().erase(t);
    delete t;
    return;
  }
  complete_txn(t, err);
}

// Runs on the serving thread without g_x. A message id the service's description does not know
// (struct length 0) still reaches the callback, with a null struct. A known one that is too long
// or does not decode is answered here, and the callback never sees it.
void handle_request(xri_csi_service* s, Event& ev) {
  Txn* t;
  if (ev.txn) {
    t = ev.txn;
  } else {
    t = new Txn();
    t->client = ev.client;
    t->msg_id = ev.msg_id;
    t->txn_no = ev.txn_no;
  }
  {
    std::lock_guard<std::mutex> g(g_x);
    // Entered before the callback runs, because the callback may answer at once and
    // xri_csi_send_resp looks for the request here.
    txns().insert(t);
  }
  uint32_t clen = xri_idl_get_message_c_struct_len(s->obj, XRI_IDL_REQUEST, ev.msg_id);
  bool known = clen != 0;
  std::unique_ptr<uint64_t[]> c;
  if (known) {
    // Whole 64-bit words, rounded up, keep the struct aligned: a length of 20 gives (20 + 7) / 8 =
    // 3 words, 24 bytes.
    c.reset(new uint64_t[(clen + 7) / 8]);
    bool ok = ev.bytes.size() <= s->obj->max_msg_len &&
              xri_idl_message_decode(s->obj, XRI_IDL_REQUEST, ev.msg_id, ev.bytes.data(), (uint32_t)ev.bytes.size(),
                                     c.get(), clen) == XRI_IDL_LIB_NO_ERR;
    if (!ok) {
      // The message service answers a request it cannot decode itself.
      {
        std::lock_guard<std::mutex> g(g_x);
        t->answered = true;
        txns().erase(t);
      }
      bool host = ev.client->host;
      deliver_response(t, error_response(), false);
      // Only a host request's Txn is freed here. deliver_response has already dealt with the other
      // two kinds, so t may no longer be read for them.
      if (host) delete t;
      return;
    }
  }
  // If the callback answered, t may be deleted or its stack frame gone by the time it returns. The
  // code below therefore reads ev, and touches t only after finding its address still in txns(). A
  // request accepted but not answered stays in the set, and the service can answer it later.
  int rc = s->req_cb(ev.client->connection, t, ev.msg_id, known ? c.get() : nullptr, clen, s->cookie);
  if (ev.client->host) {
    bool refused_unanswered = false;
    {
      std::lock_guard<std::mutex> g(g_x);
      auto& o = outcomes()[ev.txn_no];
      o.decoded = true;
      o.cb_result = rc;
      // A request the service refused without answering is never answered:
      // its transaction goes (an answered one left the set already).
      if (rc != XRI_CSI_CB_NO_ERR) refused_unanswered = txns().erase(t) > 0;
    }
    if (refused_unanswered) delete t;
  } else if (rc != XRI_CSI_CB_NO_ERR) {
    // The service refused the request without answering: its client learns
    // at once. (An answered request is no longer in the set.)
    bool unanswered;
    {
      std::lock_guard<std::mutex> g(g_x);
      unanswered = txns().erase(t) > 0;
    }
    if (!unanswered) return;
    if (t->async_cb) {
      t->async_cb(ev.client->fw, t->msg_id, t->resp_c_struct, t->resp_c_struct_len, t->async_data, XRI_SERVICE_ERR);
      delete t;
    } else {
      complete_txn(t, XRI_SERVICE_ERR);
    }
  }
}

}  // namespace

// ---- service side ------------------------------------------------------------

extern "C" xri_csi_error xri_csi_register_with_options(xri_idl_service_object_type service_obj,
                                                       xri_csi_connect connect_cb, xri_csi_disconnect disconnect_cb,
                                                       xri_csi_process_req process_req_cb, void* service_cookie,
                                                       xri_csi_os_params* os_params, xri_csi_options* options,
                                                       xri_csi_service_handle* service_provider) {
  if (!service_obj || !connect_cb || !disconnect_cb || !process_req_cb || !os_params || !os_params->signal ||
      !service_provider)
    return XRI_CSI_INVALID_ARGS;
  uint32_t instance = options && options->instance_id_valid ? options->instance_id : 0;
  std::vector<xri_client_struct*> to_notify;
  {
    std::lock_guard<std::mutex> g(g_x);
    // Used up by the call it fails. A call with bad arguments has returned before this and leaves
    // it set.
    if (g_fail_register) {
      g_fail_register = false;
      return XRI_CSI_INTERNAL_ERR;
    }
    // Only a live service blocks the pair of id and instance, so a service can register again
    // after it was unregistered.
    if (find_service_locked(service_obj->service_id, instance)) return XRI_CSI_CONN_BUSY;
    auto* s = new xri_csi_service();
    s->obj = service_obj;
    s->connect_cb = connect_cb;
    s->disconnect_cb = disconnect_cb;
    s->req_cb = process_req_cb;
    s->cookie = service_cookie;
    s->signal = os_params->signal;
    s->sig = os_params->sig;
    s->instance = instance;
    services().push_back(s);
    *service_provider = s;
    // Only collected here and called once g_x is released, since a notify callback may itself look
    // up the service or connect to it.
    for (auto* n : notifiers())
      if (!n->released && n->obj->service_id == service_obj->service_id) to_notify.push_back(n);
  }
  g_reg_cv.notify_all();
  for (auto* n : to_notify) {
    if (n->notify_cb) n->notify_cb(n, n->obj, 0, n->notify_cb_data);
    if (n->os.signal) tovu_anysignal_set(n->os.signal, n->os.sig);
  }
  return XRI_CSI_NO_ERR;
}

// Drains the whole queue, so one call is enough for several posts whose bits merged into one wake,
// and events queued by a callback are handled in the same call. The alive test on each turn ends
// the loop when a callback unregisters the service.
extern "C" xri_csi_error xri_csi_handle_event(xri_csi_service_handle s, xri_csi_os_params*) {
  if (!s) return XRI_CSI_INVALID_HANDLE;
  for (;;) {
    Event ev;
    {
      std::lock_guard<std::mutex> g(g_x);
      if (!s->alive || s->events.empty()) break;
      ev = std::move(s->events.front());
      s->events.pop_front();
    }
    Client* c = ev.client;
    switch (ev.kind) {
      case Event::Connect: {
        void* conn = nullptr;
        // The state is still Pending while the callback runs, so an indication it sends to c is
        // refused and counted as dropped.
        int rc = s->connect_cb(c, s->cookie, &conn);
        std::lock_guard<std::mutex> g(g_x);
        c->connect_rc = rc;
        c->connection = conn;
        c->state = rc == XRI_CSI_CB_NO_ERR ? Client::Connected : Client::Refused;
        break;
      }
      case Event::Disconnect: {
        bool was_connected;
        {
          std::lock_guard<std::mutex> g(g_x);
          was_connected = c->state == Client::Connected;
          // Set before the callback, so indications sent from inside it are refused. A client that
          // was never accepted gets no disconnect callback.
          c->state = Client::Gone;
        }
        if (was_connected) s->disconnect_cb(c->connection, s->cookie);
        break;
      }
      case Event::Request: {
        bool connected;
        {
          std::lock_guard<std::mutex> g(g_x);
          // Tested again although the sender did so before posting: a Disconnect queued ahead of
          // this request may have been handled since.
          connected = c->state == Client::Connected;
        }
        if (connected) {
          handle_request(s, ev);
        } else if (ev.txn) {
          complete_txn(ev.txn, XRI_SERVICE_ERR);
        }
        break;
      }
    }
    // xri_client_init waits on the address of c, and its test reads the state set above, so the
    // wake has to come after it.
    if (c && !c->host && c->fw && ev.kind == Event::Connect) {
      std::lock_guard<std::mutex> g(sim::detail::lock());
      sim::detail::wake(c);
    }
  }
  return XRI_CSI_NO_ERR;
}

// Answers a request, from inside the request callback or later. The handle is looked up in txns()
// before it is read, so a second answer gives XRI_CSI_INVALID_HANDLE. A failed encode leaves the
// request in the set, where it can still be answered.
extern "C" xri_csi_error xri_csi_send_resp(xri_req_handle req_handle, unsigned int msg_id, void* resp_c_struct,
                                           unsigned int resp_c_struct_len) {
  Txn* t = static_cast<Txn*>(req_handle);
  xri_csi_service* s;
  {
    std::lock_guard<std::mutex> g(g_x);
    if (!t || !txns().count(t) || t->answered) return XRI_CSI_INVALID_HANDLE;
    s = t->client->svc;
  }
  std::vector<uint8_t> buf(s->obj->max_msg_len ? s->obj->max_msg_len : 65536);
  uint32_t n = 0;
  if (xri_idl_message_encode(s->obj, XRI_IDL_RESPONSE, (uint16_t)msg_id, resp_c_struct, resp_c_struct_len,
                             buf.data(), (uint32_t)buf.size(), &n) != XRI_IDL_LIB_NO_ERR)
    return XRI_CSI_ENCODE_ERR;
  buf.resize(n);
  bool host;
  {
    std::lock_guard<std::mutex> g(g_x);
    t->answered = true;
    txns().erase(t);
    // Read before the delivery, which deletes an asynchronous Txn and lets a synchronous sender
    // return, so that t must not be read afterwards.
    host = t->client->host;
  }
  deliver_response(t, std::move(buf), true);
  if (host) delete t;
  return XRI_CSI_NO_ERR;
}

extern "C" xri_csi_error xri_csi_send_ind(xri_client_handle client_handle, unsigned int msg_id, void* ind_c_struct,
                                          unsigned int ind_c_struct_len) {
  Client* c = static_cast<Client*>(client_handle);
  xri_csi_service* s;
  {
    std::lock_guard<std::mutex> g(g_x);
    if (!c || !client_valid_locked(c)) return XRI_CSI_INVALID_HANDLE;
    if (g_fail_ind > 0) {
      --g_fail_ind;
      return XRI_CSI_INTERNAL_ERR;
    }
    s = c->svc;
  }
  std::vector<uint8_t> buf(s->obj->max_msg_len ? s->obj->max_msg_len : 65536);
  uint32_t n = 0;
  if (xri_idl_message_encode(s->obj, XRI_IDL_INDICATION, (uint16_t)msg_id, ind_c_struct, ind_c_struct_len,
                             buf.data(), (uint32_t)buf.size(), &n) != XRI_IDL_LIB_NO_ERR)
    return XRI_CSI_ENCODE_ERR;
  buf.resize(n);
  xri_client_struct* fw = nullptr;
  {
    std::lock_guard<std::mutex> g(g_x);
    // Tested after the encoding, as the connection may have ended meanwhile. Only this case counts
    // as dropped; an unknown handle or an injected failure does not.
    if (c->state != Client::Connected) {
      ++g_dropped_inds;
      return XRI_CSI_INVALID_HANDLE;
    }
    if (c->host) {
      c->inbox.push_back({sim::XriHostMsg::Indication, (uint16_t)msg_id, 0, std::move(buf)});
      return XRI_CSI_NO_ERR;
    }
    fw = c->fw;
  }
  // The firmware callback gets the encoded bytes, not a struct, and they last only for the call;
  // it can decode them with xri_client_message_decode.
  if (fw && fw->ind_cb) fw->ind_cb(fw, msg_id, buf.data(), (unsigned)buf.size(), fw->ind_cb_data);
  return XRI_CSI_NO_ERR;
}

// Sends the bytes as given, without encoding them, so a test can send a message the encoder would
// not make. Injected failures are not used up here, and a refusal is not counted as dropped.
int sim::xri_send_encoded_ind(void* client_handle, uint16_t msg_id, const std::vector<uint8_t>& bytes) {
  Client* c = static_cast<Client*>(client_handle);
  xri_client_struct* fw = nullptr;
  {
    std::lock_guard<std::mutex> g(g_x);
    if (!c || !client_valid_locked(c) || c->state != Client::Connected) return XRI_CSI_INVALID_HANDLE;
    if (c->host) {
      c->inbox.push_back({sim::XriHostMsg::Indication, msg_id, 0, bytes});
      return XRI_CSI_NO_ERR;
    }
    fw = c->fw;
  }
  // A copy of its own, so that the callback reads exactly `bytes.size()` bytes.
  std::vector<uint8_t> buf(bytes);
  if (fw && fw->ind_cb) fw->ind_cb(fw, msg_id, buf.empty() ? nullptr : buf.data(), (unsigned)buf.size(), fw->ind_cb_data);
  return XRI_CSI_NO_ERR;
}

// Marks the service dead and gathers those concerned under g_x, then tells them with it released.
// Queued connects and disconnects are discarded without their callbacks, and connected clients
// become Gone without a disconnect callback. A request already handed to the service is not ended
// here; xri_csi_send_resp still accepts its answer.
extern "C" xri_csi_error xri_csi_unregister(xri_csi_service_handle s) {
  std::vector<Txn*> pending;
  std::vector<xri_client_struct*> fw_clients;
  {
    std::lock_guard<std::mutex> g(g_x);
    bool found = false;
    // The handle is read only once it is found in the list, so one from before a reset is refused.
    for (auto* x : services())
      if (x == s && x->alive) found = true;
    if (!found) return XRI_CSI_INVALID_HANDLE;
    s->alive = false;
    for (auto& ev : s->events)
      if (ev.txn) pending.push_back(ev.txn);
    s->events.clear();
    for (auto& [id, c] : clients())
      if (c->svc == s && c->state != Client::Gone) {
        c->state = Client::Gone;
        if (c->fw) fw_clients.push_back(c->fw);
      }
  }
  for (Txn* t : pending) complete_txn(t, XRI_SERVICE_ERR);
  for (auto* fw : fw_clients) {
    {
      // A client still waiting for its connection gives up.
      std::lock_guard<std::mutex> g(sim::detail::lock());
      sim::detail::wake(fw->client);
    }
    if (fw->err_cb) fw->err_cb(fw, XRI_SERVICE_ERR, fw->err_cb_data);
  }
  return XRI_CSI_NO_ERR;
}

// ---- client side (firmware clients) ---------------------------------------------

extern "C" xri_client_error_type xri_client_get_service_list(xri_idl_service_object_type service_obj,
                                                             xri_service_info* arr, unsigned int* num_entries,
                                                             unsigned int* num_services) {
  if (!service_obj || !num_services) return XRI_INVALID_ARGS;
  std::lock_guard<std::mutex> g(g_x);
  // num_entries is the room on entry and the number written on return, while num_services counts
  // every match. With room for 2 and 3 live instances they come back as 2 and 3.
  unsigned cap = num_entries ? *num_entries : 0, written = 0, total = 0;
  for (auto* s : services()) {
    if (!s->alive || s->obj->service_id != service_obj->service_id) continue;
    if (arr && written < cap) arr[written++] = {s->obj->service_id, s->instance, s->obj->idl_version};
    ++total;
  }
  if (num_entries) *num_entries = written;
  *num_services = total;
  return XRI_NO_ERR;
}

extern "C" xri_client_error_type xri_client_get_service_instance(xri_idl_service_object_type service_obj,
                                                                 uint32_t instance_id, xri_service_info* info) {
  if (!service_obj || !info) return XRI_INVALID_ARGS;
  std::lock_guard<std::mutex> g(g_x);
  xri_csi_service* s = find_service_locked(service_obj->service_id, instance_id);
  if (!s) return XRI_NOT_FOUND;
  *info = {s->obj->service_id, s->instance, s->obj->idl_version};
  return XRI_NO_ERR;
}

extern "C" xri_client_error_type xri_client_init(xri_service_info* info, xri_idl_service_object_type service_obj,
                                                 xri_client_ind_cb ind_cb, void* ind_cb_data,
                                                 xri_client_os_params* os_params, xri_client_type* user_handle) {
  if (!info || !service_obj || !user_handle) return XRI_INVALID_ARGS;
  xri_csi_service* s;
  auto* fw = new xri_client_struct();
  auto* c = new Client();
  {
    std::lock_guard<std::mutex> g(g_x);
    s = find_service_locked(info->service_id, info->instance_id);
    if (!s) {
      delete fw;
      delete c;
      return XRI_NOT_FOUND;
    }
    fw->obj = service_obj;
    fw->client = c;
    fw->ind_cb = ind_cb;
    fw->ind_cb_data = ind_cb_data;
    if (os_params) fw->os = *os_params;
    c->id = g_next_client++;
    c->svc = s;
    c->fw = fw;
    clients()[c->id] = c;
  }
  post_event(s, make_event(Event::Connect, c));
  {
    // The connect callback runs on the serving thread, so a call from that same thread would wait
    // for itself. alive is tested too, because an unregistered service handles no more events;
    // xri_csi_unregister wakes c for this case.
    std::unique_lock<std::mutex> lk(sim::detail::lock());
    sim::detail::wait_on(lk, c, [&] {
      std::lock_guard<std::mutex> g(g_x);
      return c->state != Client::Pending || !s->alive;
    });
  }
  std::lock_guard<std::mutex> g(g_x);
  if (c->state != Client::Connected) {
    // Neither record is deleted: clients() still holds c, and c still points to fw.
    c->state = Client::Gone;
    fw->released = true;
    return XRI_SERVICE_ERR;
  }
  *user_handle = fw;
  return XRI_NO_ERR;
}

extern "C" xri_client_error_type xri_client_notifier_init(xri_idl_service_object_type service_obj,
                                                          xri_client_os_params* os_params,
                                                          xri_client_type* user_handle) {
  if (!service_obj || !user_handle) return XRI_INVALID_ARGS;
  auto* fw = new xri_client_struct();
  fw->obj = service_obj;
  if (os_params) fw->os = *os_params;
  bool present;
  {
    std::lock_guard<std::mutex> g(g_x);
    // Entering the list and looking for the service happen under one lock. A service that
    // registers at the same moment is either seen here or finds this notifier itself, so none is
    // missed.
    notifiers().push_back(fw);
    present = false;
    for (auto* s : services())
      if (s->alive && s->obj->service_id == service_obj->service_id) present = true;
  }
  if (present && fw->os.signal) tovu_anysignal_set(fw->os.signal, fw->os.sig);
  *user_handle = fw;
  return XRI_NO_ERR;
}

extern "C" xri_client_error_type xri_client_register_notify_cb(xri_client_type h, xri_client_notify_cb cb,
                                                               void* data) {
  if (!h) return XRI_INVALID_ARGS;
  bool present = false;
  {
    std::lock_guard<std::mutex> g(g_x);
    h->notify_cb = cb;
    h->notify_cb_data = data;
    for (auto* s : services())
      if (s->alive && s->obj->service_id == h->obj->service_id) present = true;
  }
  // A service that registered before the callback was set is reported now, as no later event would
  // bring it up.
  if (present && cb) cb(h, h->obj, 0, data);
  return XRI_NO_ERR;
}

extern "C" xri_client_error_type xri_client_register_error_cb(xri_client_type h, xri_client_error_cb cb, void* data) {
  if (!h) return XRI_INVALID_ARGS;
  std::lock_guard<std::mutex> g(g_x);
  h->err_cb = cb;
  h->err_cb_data = data;
  return XRI_NO_ERR;
}

// Encodes a request and queues it for the service. On failure nothing was queued and t is still
// the caller's to dispose of. The bytes are made with the client's description and read with the
// service's, so the two must agree.
static xri_client_error_type client_post(xri_client_type h, unsigned int msg_id, void* req, unsigned int req_len,
                                         Txn* t) {
  if (!h || !h->client || h->released) return XRI_INVALID_ARGS;
  Client* c = h->client;
  std::vector<uint8_t> buf(c->svc->obj->max_msg_len ? c->svc->obj->max_msg_len : 65536);
  uint32_t n = 0;
  if (xri_idl_message_encode(h->obj, XRI_IDL_REQUEST, (uint16_t)msg_id, req, req_len, buf.data(),
                             (uint32_t)buf.size(), &n) != XRI_IDL_LIB_NO_ERR)
    return XRI_ENCODE_ERR;
  buf.resize(n);
  xri_csi_service* s;
  {
    std::lock_guard<std::mutex> g(g_x);
    if (c->state != Client::Connected || !c->svc->alive) return XRI_SERVICE_ERR;
    s = c->svc;
    t->client = c;
    t->msg_id = (uint16_t)msg_id;
    t->txn_no = g_next_txn++;
  }
  Event ev = make_event(Event::Request, c);
  ev.msg_id = (uint16_t)msg_id;
  ev.txn_no = t->txn_no;
  ev.bytes = std::move(buf);
  ev.txn = t;
  // From here on the serving thread may finish the request at any moment, so t is not read again.
  post_event(s, std::move(ev));
  return XRI_NO_ERR;
}

// Blocks until the request is answered or refused. The last argument is not used, so the wait has
// no time limit, and a call from the thread that serves this service would wait for itself. The
// Txn is on this stack, which is why the wait may end only once done is set.
extern "C" xri_client_error_type xri_client_send_msg_sync(xri_client_type h, unsigned int msg_id, void* req,
                                                          unsigned int req_len, void* resp, unsigned int resp_len,
                                                          unsigned int) {
  Txn t;
  t.resp_c_struct = resp;
  t.resp_c_struct_len = resp_len;
  xri_client_error_type rc = client_post(h, msg_id, req, req_len, &t);
  if (rc != XRI_NO_ERR) return rc;
  std::unique_lock<std::mutex> lk(sim::detail::lock());
  sim::detail::wait_on(lk, &t, [&] { return t.done; });
  return t.err;
}

extern "C" xri_client_error_type xri_client_send_msg_async(xri_client_type h, unsigned int msg_id, void* req,
                                                           unsigned int req_len, void* resp, unsigned int resp_len,
                                                           xri_client_recv_msg_async_cb cb, void* cb_data,
                                                           void** txn_handle) {
  if (!cb) return XRI_INVALID_ARGS;
  auto* t = new Txn();
  t->resp_c_struct = resp;
  t->resp_c_struct_len = resp_len;
  t->async_cb = cb;
  t->async_data = cb_data;
  xri_client_error_type rc = client_post(h, msg_id, req, req_len, t);
  if (rc != XRI_NO_ERR) {
    delete t;
    return rc;
  }
  // The callback may already have run and t been deleted, so only the address is copied.
  if (txn_handle) *txn_handle = t;
  return XRI_NO_ERR;
}

extern "C" xri_client_error_type xri_client_message_decode(xri_client_type h, xri_idl_type_of_message_type kind,
                                                           unsigned int message_id, const void* src,
                                                           unsigned int src_len, void* dst, unsigned int dst_len) {
  if (!h) return XRI_INVALID_ARGS;
  return xri_idl_message_decode(h->obj, kind, (uint16_t)message_id, src, src_len, dst, dst_len) == XRI_IDL_LIB_NO_ERR
             ? XRI_NO_ERR
             : XRI_DECODE_ERR;
}

extern "C" xri_client_error_type xri_client_release(xri_client_type h) {
  if (!h) return XRI_INVALID_ARGS;
  xri_csi_service* s = nullptr;
  Client* c = nullptr;
  {
    std::lock_guard<std::mutex> g(g_x);
    if (h->released) return XRI_INVALID_ARGS;
    h->released = true;
    c = h->client;
    auto& n = notifiers();
    if (auto it = std::find(n.begin(), n.end(), h); it != n.end()) {
      n.erase(it);
      released_notifiers().push_back(h);
      // The 65th handle pushes out the oldest, so a notifier's handle can be used, and refused,
      // until 64 more have been released.
      if (released_notifiers().size() > kKeptReleased) {
        delete released_notifiers().front();
        released_notifiers().pop_front();
      }
    }
    // Only a live connection needs a Disconnect. It is posted without waiting, so an indication
    // can still reach ind_cb until the serving thread has handled it.
    if (c && c->state == Client::Connected && c->svc->alive) s = c->svc;
  }
  if (s) post_event(s, make_event(Event::Disconnect, c));
  return XRI_NO_ERR;
}

// ---- host edge ---------------------------------------------------------------------

bool sim::xri_service_registered(uint32_t service_id, uint32_t instance) {
  std::lock_guard<std::mutex> g(g_x);
  return find_service_locked(service_id, instance) != nullptr;
}

// Waits in real time for the registration, then for the simulator to go idle. Each wait is given
// the full real_timeout_ms, not what the first one left over.
bool sim::xri_wait_service(uint32_t service_id, uint32_t instance, uint32_t real_timeout_ms) {
  {
    std::unique_lock<std::mutex> lk(g_x);
    if (!g_reg_cv.wait_for(lk, std::chrono::milliseconds(real_timeout_ms),
                           [&] { return find_service_locked(service_id, instance) != nullptr; }))
      return false;
  }
  return sim::wait_idle(real_timeout_ms);
}

int sim::xri_host_connect(uint32_t service_id, uint32_t instance) {
  xri_csi_service* s;
  auto* c = new Client();
  {
    std::lock_guard<std::mutex> g(g_x);
    s = find_service_locked(service_id, instance);
    if (!s) {
      delete c;
      return -1;
    }
    c->id = g_next_client++;
    c->svc = s;
    c->host = true;
    clients()[c->id] = c;
  }
  post_event(s, make_event(Event::Connect, c));
  sim::wait_idle();
  std::lock_guard<std::mutex> g(g_x);
  if (c->state == Client::Connected) return c->id;
  // A refusal with 5 returns -5. A refusal code below zero, or a connect not handled by the time
  // the simulator was idle, returns -1000. Connection numbers start at 1, so a negative result is
  // never one of them.
  int rc = c->state == Client::Refused ? c->connect_rc : 1000;
  c->state = Client::Gone;
  return rc > 0 ? -rc : -1000;
}

int sim::xri_host_disconnect(int conn) {
  xri_csi_service* s;
  Client* c;
  {
    std::lock_guard<std::mutex> g(g_x);
    auto it = clients().find(conn);
    if (it == clients().end() || !it->second->host) return -1;
    c = it->second;
    if (c->state != Client::Connected || !c->svc->alive) return -1;
    s = c->svc;
  }
  // The inbox is left alone, so xri_host_take still gives what arrived before the disconnect.
  post_event(s, make_event(Event::Disconnect, c));
  sim::wait_idle();
  return 0;
}

uint32_t sim::xri_host_post(int conn, uint16_t msg_id, const std::vector<uint8_t>& body) {
  xri_csi_service* s;
  Client* c;
  uint32_t no;
  {
    std::lock_guard<std::mutex> g(g_x);
    auto it = clients().find(conn);
    if (it == clients().end() || !it->second->host) return 0;
    c = it->second;
    if (c->state != Client::Connected || !c->svc->alive) return 0;
    s = c->svc;
    no = g_next_txn++;
    // Makes an empty outcome before the event is queued, so the request counts as delivered even
    // if the service goes away first. Numbers start at 1, which leaves 0 to mean that nothing was
    // sent.
    outcomes()[no];
  }
  Event ev = make_event(Event::Request, c);
  ev.msg_id = msg_id;
  ev.txn_no = no;
  ev.bytes = body;
  post_event(s, std::move(ev));
  return no;
}

sim::XriHostReqResult sim::xri_host_request_result(uint32_t no) {
  XriHostReqResult r;
  std::lock_guard<std::mutex> g(g_x);
  auto it = outcomes().find(no);
  if (it == outcomes().end()) return r;
  r.delivered = true;
  r.decoded = it->second.decoded;
  r.cb_result = it->second.cb_result;
  r.answered = it->second.answered;
  r.response = it->second.response;
  // An outcome can be read once; asking again gives the default result, with delivered as
  // XriHostReqResult sets it, unless a late answer has recorded it anew.
  outcomes().erase(it);
  return r;
}

sim::XriHostReqResult sim::xri_host_request(int conn, uint16_t msg_id, const std::vector<uint8_t>& body) {
  uint32_t no = xri_host_post(conn, msg_id, body);
  if (!no) return XriHostReqResult();
  sim::wait_idle();
  // If the service puts off its answer until after the idle point, this result is not answered;
  // the response then arrives in the inbox under its transaction number.
  return xri_host_request_result(no);
}

std::vector<sim::XriHostMsg> sim::xri_host_take(int conn) {
  std::lock_guard<std::mutex> g(g_x);
  auto it = clients().find(conn);
  if (it == clients().end()) return {};
  std::vector<XriHostMsg> out;
  out.swap(it->second->inbox);
  return out;
}

uint64_t sim::xri_dropped_indications() {
  std::lock_guard<std::mutex> g(g_x);
  return g_dropped_inds;
}

void sim::xri_fail_next_ind(int n) {
  std::lock_guard<std::mutex> g(g_x);
  // Replaces what was left of an earlier count: 2 fails the next two xri_csi_send_ind calls with a
  // known client, and 0 turns the failures off.
  g_fail_ind = n;
}

void sim::xri_fail_next_register(bool on) {
  std::lock_guard<std::mutex> g(g_x);
  g_fail_register = on;
}

// No service, client, transaction or notifier (their records are left to
// the threads that were retired with them), the counters and failures off.
void sim::detail::xri_reset() {
  std::lock_guard<std::mutex> g(g_x);
  // Kept reachable, never freed: a retired thread may still hold one.
  static auto* kept = new std::vector<void*>();
  // Gathered before the tables are cleared, as these hold the pointers.
  for (auto* x : services()) kept->push_back(x);
  for (auto& [id, c] : clients()) kept->push_back(c);
  for (auto* t : txns()) kept->push_back(t);
  for (auto* n : released_notifiers()) kept->push_back(n);
  for (auto* n : notifiers()) kept->push_back(n);
  services().clear();
  clients().clear();
  txns().clear();
  outcomes().clear();
  released_notifiers().clear();
  notifiers().clear();
  // Numbers start again at 1, so a connection or request number from before the reset may come to
  // name a new one.
  g_next_client = 1;
  g_next_txn = 1;
  g_dropped_inds = 0;
  g_fail_ind = 0;
  g_fail_register = false;
}
