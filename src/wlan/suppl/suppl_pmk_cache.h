// The supplicant's PMK cache: 16 entries keyed by BSSID or by SSID and
// cache identifier, PMKs stored masked, the least recently stored entry
// replaced first. Every add, delete and lookup takes the host's 148-byte
// record format (`suppl_pmk_cache_req`).
#pragma once
#include <stdint.h>

#include "wlan/conn/suppl_if.h"

// Record field access (little-endian words).
uint32_t suppl_pmk_rec_get(const suppl_pmk_cache_req* r, uint32_t off);
void suppl_pmk_rec_put(suppl_pmk_cache_req* r, uint32_t off, uint32_t v);
void suppl_pmk_rec_get_bssid(const suppl_pmk_cache_req* r, uint8_t bssid[6]);
void suppl_pmk_rec_set_bssid(suppl_pmk_cache_req* r, const uint8_t bssid[6]);

// On a given cache (the context's or a test's).
suppl_pmk_cache_entry* _suppl_pmk_cache_get_entry_bssid(suppl_pmk_cache* c, const uint8_t* bssid);
suppl_pmk_cache_entry* _suppl_pmk_cache_get_entry_ssid_cache(suppl_pmk_cache* c, const suppl_pmk_cache_req* r);
// 1 and the record's PMK, PMKID and lengths filled on a match, else 0.
uint32_t suppl_pmk_cache_lookup(suppl_pmk_cache* c, suppl_pmk_cache_req* r);
void _suppl_pmk_cache_add_(suppl_pmk_cache* c, const suppl_pmk_cache_req* r);
void suppl_pmk_cache_del_pmk(suppl_pmk_cache* c, const suppl_pmk_cache_req* r);
suppl_pmk_cache_entry* suppl_pmk_cache_slot(suppl_pmk_cache* c);
uint32_t suppl_pmk_cache_add_to(suppl_pmk_cache* c, suppl_pmk_cache_req* r);
uint32_t suppl_pmk_cache_del_from(suppl_pmk_cache* c, suppl_pmk_cache_req* r);

// On the supplicant context's cache (context-ops slots 14 to 17, auth-ops 25 and 26).
uint32_t suppl_pmk_cache_lookup_ctx(suppl_pmk_cache_req* r);
uint32_t _suppl_pmk_cache_add(suppl_pmk_cache_req* r);
uint32_t _suppl_pmk_cache_del(suppl_pmk_cache_req* r);
void suppl_pmk_cache_flush(void);
uint32_t suppl_pmkid_cached(const uint8_t* bssid);
uint32_t suppl_pmk_cache_del_bssid(const uint8_t* bssid);
// Caches the FILS PMK and PMKID of the peer's supplicant session by SSID
// and the MLME's FILS cache identifier (the realm hash).
struct wlan_vdev;
void suppl_update_ssid_pmk_cache(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ssid, uint32_t ssid_len);
