// The sparse index of one long strand built on the pool, in parts of the
// strand side by side: the same index, word for word, as the one-pass
// build of key_list.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "seed/key_list.h"

struct WorkPool;

// Whether a strand's sparse index for `seed` is built this way, in `parts`.
bool sparse_on_pool(int seed, const WorkPool* pool, int32_t parts);

// The index of data[0 .. len - 1] into `index` and `ends`; the codes it
// trims are added to `removed`.
void create_sparse_strand(const uint8_t* data, int32_t len, int seed, CodeOffsets& index, std::vector<int32_t>& ends,
                          int64_t& removed, const WorkPool& pool, int32_t parts);
