// Memory calls of the platform: physical pools, memory regions, mappings of
// physical memory, named mappings with protection (resolved at run time,
// core_user.h), and physical-address lookup.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TOVU_PROT_READ = 0x1, TOVU_PROT_WRITE = 0x2, TOVU_PROT_RW = 0x3 };
// Cache attributes of a mapping.
enum { TOVU_MEM_CACHE_WB = 2, TOVU_MEM_CACHE_UNCACHED = 4 };
#define TOVU_MEM_MAP_FAILED ((void*)-1)

typedef struct { uint32_t id; } tovu_mem_pool_t;
typedef struct { uint32_t id; } tovu_mem_region_t;
typedef struct {
  uintptr_t virtual_addr;
  uint64_t physical_addr;
  size_t size;
} tovu_mem_region_attr_t;

// Attaches a physical pool by name (the platform has "DEFAULT_PHYSPOOL").
// Returns 0, or -1 for an unknown pool.
int tovu_mem_pool_attach(const char* name, tovu_mem_pool_t* pool);
// Creates a region of `size` bytes from the pool. Returns 0 or -1.
int tovu_mem_region_create(tovu_mem_region_t* region, size_t size, tovu_mem_pool_t pool, uint32_t cache_attr);
// Reads a region's addresses and size. Returns 0, or -1 for an unknown region.
int tovu_mem_region_get_attr(tovu_mem_region_t region, tovu_mem_region_attr_t* attr);
// Maps physical memory at a virtual address of a region. Returns 0 or -1.
int tovu_mapping_create(uintptr_t vaddr, uint64_t paddr, size_t size, uint32_t prot, uint32_t cache_attr);

// Optional calls (resolved by name from "CORE_USER.so"):
// maps the platform's named region; returns its address or TOVU_MEM_MAP_FAILED
// (also for more than the region holds: 16 MiB in this stand-in).
void* tovu_mem_mmap_by_name(const char* name, void* addr_hint, size_t size, uint32_t prot, uint32_t cache_attr);
// Sets the protection of a stretch of a named mapping; returns 0 or -1.
int tovu_mem_mprotect(void* addr, size_t size, uint32_t prot);
typedef void* (*tovu_mem_mmap_by_name_fn)(const char* name, void* addr_hint, size_t size, uint32_t prot,
                                          uint32_t cache_attr);
typedef int (*tovu_mem_mprotect_fn)(void* addr, size_t size, uint32_t prot);

// Physical address behind a virtual address of this process; 0 when unknown.
uint64_t tovu_lookup_physaddr_64(uintptr_t vaddr);

#ifdef __cplusplus
}
#endif
