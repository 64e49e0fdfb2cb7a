// Chunk buffers: variable-length byte strings kept in 32 chunks of 32 bytes.
//
// A stored string is named by its chunk mask, the set of chunks that hold it,
// taken in increasing chunk order. Strings are copied out a whole chunk at a
// time: the destination must hold 32 bytes per chunk of the mask (33 stored
// bytes copy out as 64, the last 31 zero). A chunk buffer belongs to one
// module on one thread and takes no lock.
#pragma once
#include <stdint.h>

enum : uint32_t {
  BUF_CHUNK_COUNT = 32,
  BUF_CHUNK_SIZE = 32,
  BUF_CHUNK_DATA_BYTES = BUF_CHUNK_COUNT * BUF_CHUNK_SIZE,
};

struct buf_chunk {
  uint32_t used;         // bit i set while chunk i holds data
  uint32_t chunk_count;  // 32
  uint32_t chunk_size;   // 32 bytes
  uint8_t* data;         // chunk_count x chunk_size bytes
};

// A new, empty chunk buffer from arena 3 (the arena asserts when exhausted).
buf_chunk* buf_chunk_create(void);
// Stores `length` bytes; returns the chunk mask used, or 0 when the buffer or
// the source is null, the length is 0 or not enough chunks are free (the
// buffer is then unchanged).
uint32_t buf_chunk_copy_in_data(buf_chunk* buf, const void* src, uint32_t length);
// Copies every chunk of `mask`, in increasing order and each in full, to
// consecutive 32-byte places of `dst`. A chunk not in use asserts (line 40).
void buf_chunk_copy_out_data(buf_chunk* buf, void* dst, uint32_t mask);
// Zeroes and releases the chunks of `mask`; a chunk not in use asserts (line 119).
void buf_chunk_free(buf_chunk* buf, uint32_t mask);
