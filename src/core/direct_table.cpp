/*
 * Builds the row pointers and the cells in one malloc block, so a single free releases both.
 */
#include "core/direct_table.h"

#include <cstdlib>

#include "core/failure.h"

namespace {
template <typename T>
T** make_table(int rows, int columns)
{
    // With 8-byte pointers, a 64 x 64 int32_t table takes 512 + 16384 = 16896 bytes, left
    // uninitialised.
    const size_t bytes = sizeof(T*) * static_cast<size_t>(rows) +
                         sizeof(T) * static_cast<size_t>(rows) * static_cast<size_t>(columns);
    // malloc(0) may return null, which would look like exhaustion.
    void* block = malloc(bytes == 0 ? 1 : bytes);
    if (!block) allocation_error("itable", "int_directtable");
    T** table = static_cast<T**>(block);
    T* data = reinterpret_cast<T*>(table + rows);
    for (int r = 0; r < rows; ++r) table[r] = data + static_cast<size_t>(r) * columns;
    return table;
}
}  // namespace

int32_t** int_directtable(int rows, int columns) { return make_table<int32_t>(rows, columns); }
double** double_directtable(int rows, int columns) { return make_table<double>(rows, columns); }
void free_directtable(void* table) { free(table); }
