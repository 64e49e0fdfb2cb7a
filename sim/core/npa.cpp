// Power resources (NPA): a table of named resources that records the last
// kHistory requests per resource and answers queries. Callbacks run in the
// calling thread, after the table lock is released. A destroyed client or
// event stays known (and refuses further use) until kKeptDead more have been
// destroyed; then its record is freed.
#include <algorithm>
#include <cstring>
#include <functional>
#include <deque>
#include <map>
#include <mutex>

#include "sim_internal.h"
#include "core/sim_npa.h"
#include "npa.h"
#include "sim_history.h"

// Keeps named resources in one locked table, together with the client and event records that the
// firmware holds as handles. Requests of a live client pass through record, which stamps them with
// the client's name and pending attributes and appends them to the resource's history. The
// functions in namespace sim are the test's side: they read that history, set query answers and
// availability, and raise events. The table lock is not recursive, so callers of record must not
// hold it, and callbacks run from copies taken under it.
struct npa_client {
  std::string resource;
  std::string name;
  uint32_t type;
  uint32_t attr;
  bool live;
};

struct npa_event {
  std::string resource;
  npa_callback cb;
  void* context;
  bool live;
};

namespace {
constexpr size_t kHistory = 128;
constexpr size_t kKeptDead = 64;

// An entry appears when a name is first used for a client, an availability call or a setting. It
// starts out available, so firmware needs no test setup to create clients, but queries fail until
// has_query is set.
struct Resource {
  bool unavailable = false;
  sim::detail::History<sim::NpaRequest, kHistory> requests;
  std::vector<std::pair<npa_callback, void*>> waiting;
  bool has_query = false;
  bool query_ok = true;
  uint32_t query_value = 0;
  bool query_set_by_test = false;
};

// Owns its client and event records. Each is in either the live list or the dead one, never in
// both, which lets npa_reset delete every record exactly once.
struct Table {
  std::mutex lock;
  std::map<std::string, Resource> res;
  std::vector<npa_client*> clients;
  std::vector<npa_event*> events;
  std::deque<npa_client*> dead_clients;
  std::deque<npa_event*> dead_events;
};

// Drops a destroyed record from its live list and frees the oldest destroyed
// one beyond kKeptDead (under the table lock).
template <typename T>
void retire_locked(std::vector<T*>& live, std::deque<T*>& dead, T* x) {
  auto it = std::find(live.begin(), live.end(), x);
  if (it != live.end()) live.erase(it);  // keeps the order of the others
  dead.push_back(x);
  // The 65th destroyed record brings the size to 65 and frees the first. That handle must not be
  // used again, since even the check of `live` reads the record.
  if (dead.size() > kKeptDead) {
    delete dead.front();
    dead.pop_front();
  }
}

Table& table() {
  static auto* t = new Table();
  return *t;
}

void record(npa_client* c, sim::NpaRequest r) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  r.client = c->name;
  r.attr = c->attr;
  // Attributes apply to one request only: after setting 0x1 and then 0x4, the next request records
  // 0x5 and the one after it 0. Complete and Destroy entries use them up too.
  c->attr = 0;
  t.res[c->resource].requests.push(std::move(r));
}
}  // namespace

extern "C" npa_client_handle npa_create_sync_client_ex(const char* resource_name, const char* client_name,
                                                       uint32_t client_type, uint32_t, void*) {
  if (!resource_name || !client_name) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // The lookup also creates the entry, so a resource not named before counts as available.
  if (t.res[resource_name].unavailable) return nullptr;
  auto* c = new npa_client{resource_name, client_name, client_type, 0, true};
  t.clients.push_back(c);
  return c;
}

extern "C" void npa_destroy_client(npa_client_handle client) {
  if (!client || !client->live) return;
  // The client name and the attributes are left empty here because record fills them in.
  sim::NpaRequest r{sim::NpaRequest::Destroy, {}, 0, {}, 0};
  // Recorded while the client is still live; record takes and releases the table lock itself, so
  // the lock is taken only afterwards.
  record(client, r);
  std::lock_guard<std::mutex> g(table().lock);
  client->live = false;
  retire_locked(table().clients, table().dead_clients, client);
}

// Resources whose state reads back as the last scalar request (unless a test
// set the query answer with npa_set_query).
const char* const k_readback_resources[] = {"/pmic/xo/cap_fine_adj"};

extern "C" void npa_issue_scalar_request(npa_client_handle client, npa_resource_state state) {
  if (!client || !client->live) return;
  record(client, {sim::NpaRequest::Scalar, {}, state, {}, 0});
  for (const char* name : k_readback_resources) {
    if (client->resource != name) continue;
    std::lock_guard<std::mutex> g(table().lock);
    Resource& r = table().res[client->resource];
    // An answer set by the test wins over the read-back until npa_reset; npa_clear_requests does
    // not lift it.
    if (!r.query_set_by_test) {
      r.has_query = true;
      r.query_value = state;
    }
  }
}

extern "C" void npa_issue_vector_request(npa_client_handle client, uint32_t num_elems, const npa_resource_state* vector) {
  if (!client || !client->live) return;
  sim::NpaRequest r{sim::NpaRequest::Vector, {}, 0, {}, 0};
  // A null vector is recorded as a request with no elements, whatever num_elems says.
  if (vector) r.vector.assign(vector, vector + num_elems);
  record(client, std::move(r));
}

extern "C" void npa_complete_request(npa_client_handle client) {
  if (!client || !client->live) return;
  record(client, {sim::NpaRequest::Complete, {}, 0, {}, 0});
}

extern "C" void npa_set_request_attribute(npa_client_handle client, uint32_t attr) {
  if (!client) return;
  std::lock_guard<std::mutex> g(table().lock);
  client->attr |= attr;
}

// The query id is ignored: a resource has one answer for all ids. A null argument, an unknown name
// and a resource without an answer all give the unknown-resource status, and `result` is written
// only on success. The search does not create an entry.
extern "C" npa_query_status npa_query_by_name(const char* resource_name, uint32_t, npa_query_type* result) {
  if (!resource_name || !result) return NPA_QUERY_UNKNOWN_RESOURCE;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.res.find(resource_name);
  if (it == t.res.end() || !it->second.has_query) return NPA_QUERY_UNKNOWN_RESOURCE;
  if (!it->second.query_ok) return NPA_QUERY_UNSUPPORTED_QUERY_ID;
  result->type = 1;
  result->data.value = it->second.query_value;
  return NPA_QUERY_SUCCESS;
}

extern "C" void npa_resource_available_cb(const char* resource_name, npa_callback cb, void* context) {
  if (!resource_name || !cb) return;
  Table& t = table();
  {
    std::lock_guard<std::mutex> g(t.lock);
    Resource& r = t.res[resource_name];
    if (r.unavailable) {
      // Kept until npa_set_available makes the resource available; a resource not named before is
      // available and gets its callback at once.
      r.waiting.emplace_back(cb, context);
      return;
    }
  }
  // Called without the lock, since a callback that creates a client or sends a request takes it
  // again.
  cb(context, 0, (void*)resource_name, (unsigned)std::strlen(resource_name));
}

// Availability plays no part here: an event can be made on a resource that is unavailable.
extern "C" npa_event_handle npa_create_custom_event(const char* resource_name, const char*, uint32_t, void*,
                                                    npa_callback cb, void* context) {
  if (!resource_name || !cb) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto* e = new npa_event{resource_name, cb, context, true};
  t.events.push_back(e);
  return e;
}

extern "C" void npa_destroy_custom_event(npa_event_handle event) {
  if (!event) return;
  std::lock_guard<std::mutex> g(table().lock);
  // Checked under the lock, so a second destroy of a record that is still kept does nothing.
  if (!event->live) return;
  event->live = false;
  retire_locked(table().events, table().dead_events, event);
}

extern "C" void npa_destroy_event_handle(npa_event_handle event) { npa_destroy_custom_event(event); }

namespace sim {

void npa_set_available(const std::string& resource, bool available) {
  Table& t = table();
  std::vector<std::pair<npa_callback, void*>> run;
  {
    std::lock_guard<std::mutex> g(t.lock);
    Resource& r = t.res[resource];
    r.unavailable = !available;
    // The swap empties the waiting list, so each callback runs once, in the order of registration,
    // and setting the resource available again runs none. Existing clients are not affected by
    // either setting.
    if (available) run.swap(r.waiting);
  }
  for (auto& [cb, ctx] : run) cb(ctx, 0, (void*)resource.c_str(), (unsigned)resource.size());
}

std::vector<NpaRequest> npa_requests(const std::string& resource) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.res.find(resource);
  return it == t.res.end() ? std::vector<NpaRequest>{} : it->second.requests.all();
}

// Empties only the histories; availability, waiting callbacks, query answers and clients stay.
void npa_clear_requests() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  for (auto& [name, r] : t.res) r.requests.clear();
}

int npa_client_count(const std::string& resource) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  int n = 0;
  for (npa_client* c : t.clients) n += c->live && c->resource == resource;
  return n;
}

// With `ok` false, queries return the unsupported-query status and the value is not reported.
void npa_set_query(const std::string& resource, uint32_t value, bool ok) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  Resource& r = t.res[resource];
  r.has_query = true;
  r.query_set_by_test = true;
  r.query_ok = ok;
  r.query_value = value;
}

void npa_raise_custom_event(const std::string& resource, uint32_t event_type, void* data, uint32_t size) {
  Table& t = table();
  // Holds copies of the events, so a callback may create or destroy events without disturbing this
  // loop. An event destroyed by an earlier callback of the same round still gets its call.
  std::vector<npa_event> run;
  {
    std::lock_guard<std::mutex> g(t.lock);
    for (npa_event* e : t.events)
      if (e->live && e->resource == resource) run.push_back(*e);
  }
  for (auto& e : run) e.cb(e.context, event_type, data, size);
}

int npa_custom_event_count(const std::string& resource) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  int n = 0;
  for (npa_event* e : t.events) n += e->live && e->resource == resource;
  return n;
}

}  // namespace sim

// Resources, clients and events forgotten, as before the firmware made any.
void sim::detail::npa_reset() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // Handles from before this point are dangling afterwards. sim::reset retires the waiting threads
  // that may hold them (rtos_reset) before it comes here.
  t.res.clear();
  for (npa_client* c : t.clients) delete c;
  for (npa_event* e : t.events) delete e;
  for (npa_client* c : t.dead_clients) delete c;
  for (npa_event* e : t.dead_events) delete e;
  t.clients.clear();
  t.events.clear();
  t.dead_clients.clear();
  t.dead_events.clear();
}
