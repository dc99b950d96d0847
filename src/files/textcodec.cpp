// Strict UTF-8 with LF line ends, checked in one pass over the bytes as they came from disk, and
// iconv for the locale's other encodings.
#include "files/textcodec.h"
#include "document/utf8.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <simdjson.h>

namespace TextCodec {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highbits = 0x8080808080808080;

// A flag in the high bit of each of the eight bytes that need more than copying: a byte of a
// multi-byte sequence (high bit set) or a CR. A zero-byte test can flag bytes above a true hit by
// its borrow, never below one, so the lowest flag is always exact.
std::uint64_t special(std::uint64_t word)
{
    const std::uint64_t crs = word ^ (ones * '\r');
    return (word & highbits) | ((crs - ones) & ~crs & highbits);
}

// How many bytes of the word, in memory order, come before the first flagged one.
int plainbytes(std::uint64_t flags)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(flags) / 8;
    else
        return std::countl_zero(flags) / 8;
}

// The length of the strict UTF-8 sequence that starts at bytes[0], or 0 when it is invalid or cut
// off after available bytes. The second byte's range rules out overlong forms, surrogates and
// values past U+10FFFF.
qsizetype sequencelength(const unsigned char *bytes, qsizetype available)
{
    const unsigned char lead = bytes[0];
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    qsizetype length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (available < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

}  // namespace

QByteArray localeencoding()
{
    const QByteArray codeset = nl_langinfo(CODESET);
    // The C and POSIX locales name plain ASCII, which would refuse most files; they mean UTF-8 here.
    if (codeset.isEmpty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII")
        return "UTF-8";
    return codeset;
}

bool isutf8(const QByteArray &encoding)
{
    const QByteArray name = encoding.toUpper();
    return name == "UTF-8" || name == "UTF8";
}

Checked checkutf8(char *data, qsizetype size)
{
    // Most files are valid UTF-8 without a CR: nothing moves, and a vectorised check of the whole
    // is many times faster than the pass below on text of mixed scripts. The pass below still
    // finds the first fault when there is one, and turns CRs into LFs.
    if (!std::memchr(data, '\r', size_t(size)) && simdjson::validate_utf8(data, size_t(size)))
        return {size, -1};
    auto *bytes = reinterpret_cast<unsigned char *>(data);
    qsizetype from = 0;
    qsizetype to = 0;
    while (from < size) {
        // Sixteen bytes at a time while they are ASCII without CR, which is nearly all of most
        // files; up to the first byte that needs more at once. The text moves only once a CR LF
        // has made it shorter than the input.
        while (size - from >= 16) {
            std::uint64_t first;
            std::uint64_t second;
            std::memcpy(&first, bytes + from, 8);
            std::memcpy(&second, bytes + from + 8, 8);
            const std::uint64_t firstflags = special(first);
            const std::uint64_t secondflags = special(second);
            if ((firstflags | secondflags) == 0) {
                if (to != from) {
                    std::memcpy(bytes + to, &first, 8);
                    std::memcpy(bytes + to + 8, &second, 8);
                }
                from += 16;
                to += 16;
                continue;
            }
            const qsizetype plain = firstflags ? plainbytes(firstflags) : 8 + plainbytes(secondflags);
            if (to != from)
                std::memmove(bytes + to, bytes + from, size_t(plain));
            from += plain;
            to += plain;
            break;
        }
        if (from == size)
            break;
        // One character: the one the fast path stopped at, or one of the last fifteen bytes.
        const unsigned char lead = bytes[from];
        if (lead == '\r') {
            bytes[to++] = '\n';
            from += from + 1 < size && bytes[from + 1] == '\n' ? 2 : 1;
        } else if (lead < 0x80) {
            bytes[to++] = lead;
            ++from;
        } else {
            const qsizetype length = sequencelength(bytes + from, size - from);
            if (length == 0)
                return {to, from};
            if (to != from)
                std::memmove(bytes + to, bytes + from, size_t(length));
            from += length;
            to += length;
        }
    }
    return {to, -1};
}

qsizetype unifylineends(char *data, qsizetype size)
{
    const void *first = std::memchr(data, '\r', size_t(size));
    if (!first)
        return size;
    qsizetype to = static_cast<const char *>(first) - data;
    for (qsizetype from = to; from < size; ++from) {
        if (data[from] != '\r') {
            data[to++] = data[from];
            continue;
        }
        data[to++] = '\n';
        if (from + 1 < size && data[from + 1] == '\n')
            ++from;
    }
    return to;
}

qsizetype characters(QByteArrayView utf8)
{
    return std::count_if(utf8.begin(), utf8.end(), [](char byte) { return !iscontinuation(byte); });
}

Converted convert(std::span<const QByteArrayView> pieces, const char *from, const char *to)
{
    Converted result;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv_open's own word for a failure
        result.unknownencoding = true;
        return result;
    }
    qsizetype total = 0;
    for (const QByteArrayView piece : pieces)
        total += piece.size();
    result.block = ByteBlock::allocate(total + total / 2 + 64);
    result.outofmemory = result.block.isnull();

    // Runs iconv on one piece (nullptr: the final flush of a stateful encoding), growing the
    // output as it fills; false at a fault or when the memory runs out.
    qsizetype consumed = 0;
    const auto step = [&](const QByteArrayView *piece) {
        char *in = piece ? const_cast<char *>(piece->data()) : nullptr;
        size_t inleft = piece ? size_t(piece->size()) : 0;
        for (;;) {
            char *out = result.block.data() + result.size;
            size_t outleft = size_t(result.block.capacity() - result.size);
            const size_t status
                = piece ? iconv(cd, &in, &inleft, &out, &outleft) : iconv(cd, nullptr, nullptr, &out, &outleft);
            result.size = result.block.capacity() - qsizetype(outleft);
            if (status != size_t(-1) && inleft == 0)
                return true;
            if (status == size_t(-1) && errno == E2BIG) {
                if (result.block.reserve(result.block.capacity() * 2))
                    continue;
                result.outofmemory = true;
                return false;
            }
            result.fault = consumed + (piece ? in - piece->data() : 0);
            return false;
        }
    };
    bool going = !result.outofmemory;
    for (const QByteArrayView &piece : pieces) {
        if (!going || piece.isEmpty())
            continue;
        going = step(&piece);
        consumed += piece.size();
    }
    if (going)
        step(nullptr);
    iconv_close(cd);
    return result;
}

}  // namespace TextCodec
