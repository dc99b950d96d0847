// Documents between disk and memory: a UTF-8 file is read into a block and checked in place;
// another encoding goes through iconv. Saving hands the UTF-8 pieces to the disk as they are.
#include "textfile.h"
#include "diskfile.h"
#include "textbuffer.h"
#include "utf8.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace TextFile {

namespace {

QString unsupported(const QString &path, const char *verb, const QByteArray &encoding)
{
    return u"Cannot %1 '%2': the encoding %3 is not supported"_s.arg(QLatin1StringView(verb), path, QString::fromLatin1(encoding));
}

QString invalidbyte(const QString &path, const QByteArray &encoding, char byte, qsizetype line, qsizetype column,
                    qsizetype offset)
{
    return u"Cannot read '%1': invalid %2 byte 0x%3 at line %4, column %5 (byte offset %6)"_s
        .arg(path, QString::fromLatin1(encoding))
        .arg(quint8(byte), 2, 16, QChar(u'0'))
        .arg(line)
        .arg(column)
        .arg(offset);
}

Read failed(const QString &error)
{
    Read read;
    read.error = error;
    return read;
}

// The checked text becomes a buffer where it lies; the index it needs may not fit in memory.
Read indexed(const QString &path, ByteBlock block, qsizetype size, qint64 filesize)
{
    std::optional<TextBuffer> buffer = TextBuffer::adopt(std::move(block), size);
    if (!buffer)
        return failed(DiskFile::outofmemory(path, filesize));
    return {std::move(*buffer), {}};
}

// Checks the UTF-8 bytes that fill block in place. At a fault, the text before it has already
// become LF-only, so its line is one more than the LFs there and its column one more than the
// characters after the last of them.
Read checkinplace(const QString &path, ByteBlock block, qsizetype size, const QByteArray &encoding)
{
    const TextCodec::Checked checked = TextCodec::checkutf8(block.data(), size);
    if (checked.fault < 0)
        return indexed(path, std::move(block), checked.size, size);
    const QByteArrayView before(block.data(), checked.size);
    const qsizetype linestart = before.lastIndexOf('\n') + 1;
    return failed(invalidbyte(path, encoding, block.data()[checked.fault], before.count('\n') + 1,
                              TextCodec::characters(before.sliced(linestart)) + 1, checked.fault));
}

// Where iconv stopped: lines counted in the raw bytes (CR LF, lone CR and LF each end one), the
// column in characters of the line's converted start.
QString iconverror(const QString &path, QByteArrayView bytes, qsizetype offset, const QByteArray &encoding)
{
    qsizetype line = 1;
    qsizetype linestart = 0;
    for (qsizetype i = 0; i < offset; ++i) {
        const bool crlf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if (bytes[i] == '\n' || (bytes[i] == '\r' && !crlf)) {
            ++line;
            linestart = i + 1;
        }
    }
    const QByteArrayView start = bytes.sliced(linestart, offset - linestart);
    const TextCodec::Converted converted = TextCodec::convert(std::span(&start, 1), encoding.constData(), "UTF-8");
    const qsizetype column = TextCodec::characters(QByteArrayView(converted.block.data(), converted.size)) + 1;
    return invalidbyte(path, encoding, bytes[offset], line, column, offset);
}

Read convertin(const QString &path, QByteArrayView bytes, const QByteArray &encoding)
{
    TextCodec::Converted converted = TextCodec::convert(std::span(&bytes, 1), encoding.constData(), "UTF-8");
    if (converted.unsupported)
        return failed(unsupported(path, "read", encoding));
    if (converted.outofmemory)
        return failed(DiskFile::outofmemory(path, bytes.size()));
    if (converted.fault >= 0)
        return failed(iconverror(path, bytes, converted.fault, encoding));
    const qsizetype size = TextCodec::unifylineends(converted.block.data(), converted.size);
    // Other encodings may take more bytes in UTF-8 than on disk.
    if (size > TextBuffer::maxsize)
        return failed(DiskFile::toolarge(path, bytes.size()));
    return indexed(path, std::move(converted.block), size, bytes.size());
}

// The character that starts at offset in the pieces taken as one text, with its line and column.
struct Place
{
    char32_t character = 0;
    qsizetype line = 1;
    qsizetype column = 1;
};

Place locate(std::span<const QByteArrayView> pieces, qsizetype offset)
{
    Place place;
    unsigned char sequence[4] = {};
    qsizetype seen = 0;
    qsizetype taken = 0;
    for (const QByteArrayView piece : pieces) {
        for (qsizetype i = 0; i < piece.size() && seen + i < offset; ++i) {
            if (piece[i] == '\n') {
                ++place.line;
                place.column = 1;
            } else if (!iscontinuation(piece[i])) {
                ++place.column;
            }
        }
        for (qsizetype i = std::max<qsizetype>(offset - seen, 0); i < piece.size() && taken < 4; ++i)
            sequence[taken++] = quint8(piece[i]);
        seen += piece.size();
    }
    // Valid UTF-8 by contract: the lead byte says how many continuation bytes follow.
    const int length = sequence[0] < 0x80 ? 1 : sequence[0] < 0xE0 ? 2 : sequence[0] < 0xF0 ? 3 : 4;
    place.character = length == 1 ? sequence[0] : sequence[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        place.character = (place.character << 6) | (sequence[i] & 0x3F);
    return place;
}

const char linefeed = '\n';

}  // namespace

Read decode(const QString &path, QByteArrayView bytes, const QByteArray &encoding)
{
    if (!TextCodec::isutf8(encoding))
        return convertin(path, bytes, encoding);
    ByteBlock block = ByteBlock::allocate(bytes.size());
    if (block.isnull())
        return failed(DiskFile::outofmemory(path, bytes.size()));
    std::copy(bytes.begin(), bytes.end(), block.data());
    return checkinplace(path, std::move(block), bytes.size(), encoding);
}

Read read(const QString &path, const QByteArray &encoding)
{
    DiskFile::Loaded loaded = DiskFile::load(path, TextBuffer::maxsize);
    if (!loaded.error.isEmpty())
        return failed(loaded.error);
    if (TextCodec::isutf8(encoding))
        return checkinplace(path, std::move(loaded.block), loaded.size, encoding);
    return convertin(path, QByteArrayView(loaded.block.data(), loaded.size), encoding);
}

Encoded encode(const QString &path, std::span<const QByteArrayView> pieces, const QByteArray &encoding)
{
    Encoded encoded;
    encoded.pieces.assign(pieces.begin(), pieces.end());
    // The final LF is added here, never a second one.
    const auto last = std::find_if(pieces.rbegin(), pieces.rend(), [](QByteArrayView piece) { return !piece.isEmpty(); });
    if (last == pieces.rend() || !last->endsWith('\n'))
        encoded.pieces.push_back(QByteArrayView(&linefeed, 1));
    if (TextCodec::isutf8(encoding))
        return encoded;

    // Converted whole before the file is touched: a character the encoding lacks stops the save
    // with nothing written.
    TextCodec::Converted converted = TextCodec::convert(encoded.pieces, "UTF-8", encoding.constData());
    encoded.pieces.clear();
    if (converted.unsupported) {
        encoded.error = unsupported(path, "write", encoding);
    } else if (converted.outofmemory) {
        encoded.error = u"Cannot write '%1': there is not enough memory to convert the text to %2"_s.arg(path, QString::fromLatin1(encoding));
    } else if (converted.fault >= 0) {
        const Place place = locate(pieces, converted.fault);
        encoded.error = u"Cannot write '%1': the character U+%2 at line %3, column %4 cannot be written in %5"_s
                            .arg(path, QString::number(place.character, 16).toUpper().rightJustified(4, u'0'))
                            .arg(place.line)
                            .arg(place.column)
                            .arg(QString::fromLatin1(encoding));
    } else {
        encoded.converted = std::move(converted.block);
        encoded.pieces.push_back(QByteArrayView(encoded.converted.data(), converted.size));
    }
    return encoded;
}

QString write(const QString &path, std::span<const QByteArrayView> pieces, const QByteArray &encoding)
{
    const Encoded encoded = encode(path, pieces, encoding);
    if (!encoded.error.isEmpty())
        return encoded.error;
    return DiskFile::save(path, encoded.pieces);
}

QString write(const QString &path, QByteArrayView text, const QByteArray &encoding)
{
    return write(path, std::span(&text, 1), encoding);
}

QStringList keptcopies(const QString &path)
{
    return DiskFile::keptcopies(path);
}

}  // namespace TextFile
