// The bytes of one input file, delivered in blocks, that the reader can go
// through twice.
//
// A regular file is mapped and read in place (a file that shrinks while it is
// mapped ends the process with an input error). Input that
// cannot be rewound (a pipe, /dev/stdin, a process substitution) is read once
// into memory, so both passes see the same bytes. Input that starts with the
// gzip magic bytes is inflated on the fly (every member of a multi-member
// file, in order); a corrupt or truncated compressed stream ends the process
// with an input error naming the file, never passing as the part that could
// be read.
//
// A stream made from a descriptor reads that descriptor (from its current
// offset) and closes it; it never opens the name again, so a named pipe is
// opened once and its writer never sees its reader go away.
//
// To use: open(), then next_block() until it returns 0, rewind(), and
// next_block() again. Every failure ends the process with status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class InputStream {
public:
    explicit InputStream(const std::string& filename);
    // Takes over `descriptor`, already open for reading; `filename` names it in messages.
    InputStream(const std::string& filename, int descriptor);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // The next block of decoded bytes in `block`; its length, 0 at the end.
    size_t next_block(const uint8_t*& block);
    void rewind();
    bool compressed() const { return inflater_ != nullptr; }

private:
    struct Inflater;

    size_t next_raw_block(const uint8_t*& block);
    void rewind_raw();
    [[noreturn]] void read_failure(int error_number) const;

    std::string filename_;
    const uint8_t* mapping_ = nullptr;  // a mapped regular file
    struct sigaction previous_bus_action_ {};
    // The raw input, when it is not mapped: grown with realloc, which moves
    // large blocks by remapping pages and leaves the unread tail untouched.
    std::unique_ptr<uint8_t, void (*)(void*)> memory_{nullptr, std::free};
    const uint8_t* raw_ = nullptr;      // the raw bytes: mapping_ or memory_
    size_t raw_size_ = 0;
    size_t raw_position_ = 0;
    std::unique_ptr<Inflater> inflater_;
};
