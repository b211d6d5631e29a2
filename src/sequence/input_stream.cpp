#include "sequence/input_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/failure.h"

#ifdef VELK_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {
constexpr size_t kBlockSize = 1 << 20;
// Raw bytes are handed out in slices that zlib's 32-bit counts can take.
constexpr size_t kRawSlice = size_t{1} << 28;

bool has_gzip_magic(const uint8_t* bytes, size_t length)
{
    return length >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}
}  // namespace

#ifdef VELK_HAVE_ZLIB
struct InputStream::Inflater {
    z_stream stream{};
    std::vector<uint8_t> out;
    bool member_ended = false;  // the last member was complete; more may follow
    bool raw_ended = false;
};
#else
struct InputStream::Inflater {};
#endif

namespace {
// A mapped file that shrinks under the reader raises SIGBUS on the next
// access; report it as the input error it is. The text is formatted before
// the mapping is read, since the handler may only write it.
char g_bus_message[4096];
size_t g_bus_message_length = 0;

void on_bus_error(int)
{
    if (write(STDERR_FILENO, g_bus_message, g_bus_message_length) < 0) {
    }
    _exit(1);
}
}  // namespace

namespace {
int open_for_reading(const std::string& filename)
{
    const int descriptor = open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) input_error("* Error : unable to open \"%s\": errno = %d \n", filename.c_str(), errno);
    return descriptor;
}
}  // namespace

InputStream::InputStream(const std::string& filename) : InputStream(filename, open_for_reading(filename)) {}

InputStream::InputStream(const std::string& filename, int descriptor) : filename_(filename)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        const int error_number = errno;
        close(descriptor);
        input_error("* Error : unable to open \"%s\": errno = %d \n", filename.c_str(), error_number);
    }
    // A directory opens; what stops it is the reading, said in words as
    // every read failure is (the number is the open failure's only).
    if (S_ISDIR(info.st_mode)) {
        close(descriptor);
        input_error("* Error : unable to read \"%s\" (%s) \n", filename.c_str(), std::strerror(EISDIR));
    }

    // A regular file read from its start is mapped; standard input redirected
    // from a file may already have been read from, and is read as a stream.
    if (S_ISREG(info.st_mode) && info.st_size > 0 && lseek(descriptor, 0, SEEK_CUR) == 0) {
        // Both passes read the page cache in place.
        void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                         descriptor, 0);
        if (map != MAP_FAILED) {
            mapping_ = static_cast<const uint8_t*>(map);
            raw_ = mapping_;
            raw_size_ = static_cast<size_t>(info.st_size);
            madvise(map, raw_size_, MADV_SEQUENTIAL);
            const int length = snprintf(g_bus_message, sizeof g_bus_message,
                                        "* Error : file \"%s\" changed while it was being read\n", filename.c_str());
            g_bus_message_length = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof g_bus_message - 1);
            struct sigaction action {};
            action.sa_handler = on_bus_error;
            sigemptyset(&action.sa_mask);
            sigaction(SIGBUS, &action, &previous_bus_action_);
        }
    }
    if (!mapping_) {
        // A pipe, a device or an empty file: the second pass could not see
        // these bytes again, so keep them. Only the end of the input (a read
        // of 0 bytes) ends the loop; an interrupted read is resumed.
        size_t length = 0, capacity = 0;
        for (;;) {
            if (length == capacity) {
                capacity = capacity ? capacity * 2 : kBlockSize;
                void* grown = std::realloc(memory_.get(), capacity);
                if (!grown) {
                    close(descriptor);
                    allocation_error("data", "CreateData");
                }
                memory_.release();
                memory_.reset(static_cast<uint8_t*>(grown));
            }
            const ssize_t got = read(descriptor, memory_.get() + length, std::min(capacity - length, kRawSlice));
            if (got < 0) {
                if (errno == EINTR) continue;
                const int error_number = errno;
                close(descriptor);
                read_failure(error_number);
            }
            if (got == 0) break;
            length += static_cast<size_t>(got);
        }
        raw_ = memory_.get();
        raw_size_ = length;
    }
    close(descriptor);

    if (has_gzip_magic(raw_, raw_size_)) {
#ifdef VELK_HAVE_ZLIB
        inflater_ = std::make_unique<Inflater>();
        inflater_->out.resize(kBlockSize);
        if (inflateInit2(&inflater_->stream, 16 + MAX_WBITS) != Z_OK) allocation_error("data", "CreateData");
#else
        input_error("* Error : file \"%s\" is gzip-compressed, and this velk was built without zlib\n",
                    filename_.c_str());
#endif
    }
}

InputStream::~InputStream()
{
#ifdef VELK_HAVE_ZLIB
    if (inflater_) inflateEnd(&inflater_->stream);
#endif
    if (mapping_) {
        munmap(const_cast<uint8_t*>(mapping_), raw_size_);
        sigaction(SIGBUS, &previous_bus_action_, nullptr);
    }
}

void InputStream::read_failure(int error_number) const
{
    input_error("* Error : unable to read \"%s\" (%s) \n", filename_.c_str(), std::strerror(error_number));
}

size_t InputStream::next_raw_block(const uint8_t*& block)
{
    const size_t length = std::min(kRawSlice, raw_size_ - raw_position_);
    block = raw_ + raw_position_;
    raw_position_ += length;
    return length;
}

void InputStream::rewind_raw() { raw_position_ = 0; }

void InputStream::rewind()
{
    rewind_raw();
#ifdef VELK_HAVE_ZLIB
    if (inflater_) {
        inflateReset(&inflater_->stream);
        inflater_->stream.avail_in = 0;
        inflater_->member_ended = false;
        inflater_->raw_ended = false;
    }
#endif
}

size_t InputStream::next_block(const uint8_t*& block)
{
    if (!inflater_) return next_raw_block(block);
#ifdef VELK_HAVE_ZLIB
    Inflater& z = *inflater_;
    z_stream& s = z.stream;
    s.next_out = z.out.data();
    s.avail_out = static_cast<uInt>(z.out.size());
    while (s.avail_out == z.out.size()) {
        if (s.avail_in == 0 && !z.raw_ended) {
            const uint8_t* raw = nullptr;
            const size_t length = next_raw_block(raw);
            if (length == 0) z.raw_ended = true;
            s.next_in = const_cast<Bytef*>(raw);
            s.avail_in = static_cast<uInt>(length);
        }
        if (z.member_ended) {
            if (s.avail_in == 0) {
                if (z.raw_ended) break;
                continue;
            }
            // Another member follows (concatenated or block-compressed files).
            inflateReset(&s);
            z.member_ended = false;
        }
        const int status = inflate(&s, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            z.member_ended = true;
        } else if (status == Z_BUF_ERROR) {
            if (s.avail_in == 0 && z.raw_ended)
                input_error("* Error : file \"%s\" : truncated compressed data\n", filename_.c_str());
        } else if (status != Z_OK) {
            input_error("* Error : file \"%s\" : corrupt compressed data (%s)\n", filename_.c_str(),
                        s.msg ? s.msg : "zlib error");
        }
    }
    block = z.out.data();
    return z.out.size() - s.avail_out;
#else
    return 0;
#endif
}
