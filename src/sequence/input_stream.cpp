#include "sequence/input_stream.h"

#include <sys/stat.h>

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

InputStream::InputStream(const std::string& filename) : filename_(filename)
{
    FILE* file = fopen(filename.c_str(), "rb");
    if (!file) input_error("* Error : unable to open \"%s\": errno = %d \n", filename.c_str(), errno);
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        const int error_number = errno;
        fclose(file);
        input_error("* Error : unable to open \"%s\": errno = %d \n", filename.c_str(), error_number);
    }
    if (S_ISDIR(info.st_mode)) {
        fclose(file);
        input_error("* Error : unable to open \"%s\": errno = %d \n", filename.c_str(), EISDIR);
    }

    const uint8_t* first = nullptr;
    size_t first_length = 0;
    try {
        if (S_ISREG(info.st_mode)) {
            file_ = file;
            buffer_.resize(kBlockSize);
            first_length = next_raw_block(first);
        } else {
            // A pipe or a device: the second pass could not see these bytes
            // again, so keep them.
            size_t length = 0;
            memory_.resize(kBlockSize);
            for (;;) {
                if (length == memory_.size()) memory_.resize(memory_.size() * 2);
                const size_t got = fread(memory_.data() + length, 1, memory_.size() - length, file);
                length += got;
                if (got == 0) break;
            }
            const int error_number = errno;
            const bool failed = ferror(file);
            fclose(file);
            if (failed) read_failure(error_number);
            memory_.resize(length);
            first = memory_.data();
            first_length = length;
        }
    } catch (const std::bad_alloc&) {
        allocation_error("data", "CreateData");
    }

    if (has_gzip_magic(first, first_length)) {
#ifdef VELK_HAVE_ZLIB
        inflater_ = std::make_unique<Inflater>();
        inflater_->out.resize(kBlockSize);
        if (inflateInit2(&inflater_->stream, 16 + MAX_WBITS) != Z_OK) allocation_error("data", "CreateData");
#else
        input_error("* Error : file \"%s\" is gzip-compressed, and this velk was built without zlib\n",
                    filename_.c_str());
#endif
    }
    rewind_raw();
}

InputStream::~InputStream()
{
#ifdef VELK_HAVE_ZLIB
    if (inflater_) inflateEnd(&inflater_->stream);
#endif
    if (file_) fclose(file_);
}

void InputStream::read_failure(int error_number) const
{
    input_error("* Error : unable to read \"%s\": errno = %d \n", filename_.c_str(), error_number);
}

size_t InputStream::next_raw_block(const uint8_t*& block)
{
    if (!file_) {
        const size_t length = std::min(kBlockSize, memory_.size() - memory_position_);
        block = memory_.data() + memory_position_;
        memory_position_ += length;
        return length;
    }
    const size_t length = fread(buffer_.data(), 1, buffer_.size(), file_);
    if (length < buffer_.size() && ferror(file_)) read_failure(errno);
    block = buffer_.data();
    return length;
}

void InputStream::rewind_raw()
{
    if (!file_) {
        memory_position_ = 0;
        return;
    }
    clearerr(file_);
    if (fseek(file_, 0, SEEK_SET) != 0) read_failure(errno);
}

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
