// Documents between disk and memory: a UTF-8 file is read into a block and checked in place;
// another encoding goes through iconv. Saving hands the UTF-8 pieces to the disk as they are.
#include "files/textfile.h"
#include "document/textbuffer.h"
#include "document/utf8.h"

#include <cstring>

namespace TextFile {

namespace {

using Kind = FileFault::Kind;

Decoded failed(const FileFault &fault)
{
    Decoded read;
    read.fault = fault;
    return read;
}

Decoded stoppedread()
{
    return failed({.kind = Kind::stopped});
}

// Remembers that progress said to stop, to tell a stop from a failure that ends the same way.
class Watched : public Progress
{
public:
    explicit Watched(Progress &told)
        : shown(told)
    {}
    bool advance(Phase phase, qint64 done, qint64 total) override
    {
        stop = stop || !shown.advance(phase, done, total);
        return !stop;
    }
    void unstoppable() override { shown.unstoppable(); }
    bool stopped() const { return stop; }

private:
    Progress &shown;
    bool stop = false;
};

// The checked text becomes a buffer where it lies; the index it needs may not fit in memory.
Decoded indexed(ByteBlock block, qsizetype size, qint64 filesize, Progress &progress)
{
    Watched watched(progress);
    std::optional<TextBuffer> buffer = TextBuffer::adopt(std::move(block), size, watched);
    if (watched.stopped())
        return stoppedread();
    if (!buffer)
        return failed({.kind = Kind::nomemory, .size = filesize});
    return {std::move(*buffer), {}, {}};
}

// The text is checked in pieces of about this size, with progress told between them.
constexpr qsizetype checkpiece = 16 * 1024 * 1024;

// Where a piece of the text may end: neither inside a character nor between the CR and the LF of a
// line end, so that each piece is checked as the whole text would be.
qsizetype pieceend(const char *data, qsizetype from, qsizetype size)
{
    qsizetype end = std::min(from + checkpiece, size);
    while (end < size && (iscontinuation(data[end]) || data[end - 1] == '\r'))
        ++end;
    return end;
}

FileFault invalidbyte(const QByteArray &encoding, char byte, qsizetype line, qsizetype column, qsizetype offset)
{
    return {.kind = Kind::invalidbyte,
            .encoding = encoding,
            .character = quint8(byte),
            .line = line,
            .column = column,
            .offset = offset};
}

// The fault at offset in the file's bytes; the text before it is the first size bytes of data, its
// line ends already LF only, so its line is one more than the LFs there and its column one more
// than the characters after the last of them.
Decoded faultat(const char *data, qsizetype size, qsizetype offset, const QByteArray &encoding)
{
    const QByteArrayView before(data, size);
    const qsizetype linestart = before.lastIndexOf('\n') + 1;
    return failed(invalidbyte(encoding, data[offset], before.count('\n') + 1,
                              TextCodec::characters(before.sliced(linestart)) + 1, offset));
}

// Checks the UTF-8 bytes that fill block in place, piece by piece, each moved down behind the one
// before when line ends made that shorter.
Decoded checkinplace(ByteBlock block, qsizetype size, const QByteArray &encoding, Progress &progress)
{
    char *data = block.data();
    qsizetype checkedsize = 0;
    for (qsizetype from = 0; from < size;) {
        const qsizetype end = pieceend(data, from, size);
        const TextCodec::Checked checked = TextCodec::checkutf8(data + from, end - from);
        if (checkedsize != from)
            std::memmove(data + checkedsize, data + from, size_t(checked.size));
        checkedsize += checked.size;
        if (checked.fault >= 0)
            return faultat(data, checkedsize, from + checked.fault, encoding);
        from = end;
        if (!progress.advance(Progress::checking, from, size))
            return stoppedread();
    }
    return indexed(std::move(block), checkedsize, size, progress);
}

// Where iconv stopped: lines counted in the raw bytes (CR LF, lone CR and LF each end one), the
// column in characters of the line's converted start.
FileFault iconverror(QByteArrayView bytes, qsizetype offset, const QByteArray &encoding)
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
    return invalidbyte(encoding, bytes[offset], line, column, offset);
}

Decoded convertin(QByteArrayView bytes, const QByteArray &encoding, Progress &progress)
{
    TextCodec::Converted converted = TextCodec::convert(std::span(&bytes, 1), encoding.constData(), "UTF-8");
    if (converted.unknownencoding)
        return failed({.kind = Kind::unknownencoding, .encoding = encoding});
    if (converted.outofmemory)
        return failed({.kind = Kind::nomemory, .size = bytes.size()});
    if (converted.fault >= 0)
        return failed(iconverror(bytes, converted.fault, encoding));
    const qsizetype size = TextCodec::unifylineends(converted.block.data(), converted.size);
    // Other encodings may take more bytes in UTF-8 than on disk.
    if (size > TextBuffer::maxsize)
        return failed({.kind = Kind::toolarge, .size = bytes.size()});
    return indexed(std::move(converted.block), size, bytes.size(), progress);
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
    char sequence[4] = {};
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
            sequence[taken++] = piece[i];
        seen += piece.size();
    }
    // Valid UTF-8 by contract: the lead byte says how many continuation bytes follow.
    place.character = decodeutf8(sequence, sequencelength(sequence[0]));
    return place;
}

const char linefeed = '\n';

// The text as far as it can be turned into a document's, or what stops it.
Decoded decodeblock(ByteBlock block, qsizetype size, const QByteArray &encoding, Progress &progress)
{
    return TextCodec::isutf8(encoding) ? checkinplace(std::move(block), size, encoding, progress)
                                       : convertin(QByteArrayView(block.data(), size), encoding, progress);
}

FileFault unencodable(const QByteArray &encoding, const TextCodec::Converted &converted,
                      std::span<const QByteArrayView> pieces)
{
    if (converted.unknownencoding)
        return {.kind = Kind::unknownencoding, .verb = FileFault::Verb::write, .encoding = encoding};
    if (converted.outofmemory)
        return {.kind = Kind::noconversionmemory, .encoding = encoding};
    const Place place = locate(pieces, converted.fault);
    return {.kind = Kind::unwritable,
            .encoding = encoding,
            .character = place.character,
            .line = place.line,
            .column = place.column};
}

// The bytes are in memory already: another encoding converts from them, UTF-8 is checked in a copy.
Decoded decodebytes(QByteArrayView bytes, const QByteArray &encoding)
{
    if (!TextCodec::isutf8(encoding))
        return convertin(bytes, encoding, Progress::none());
    ByteBlock block = ByteBlock::allocate(bytes.size());
    if (block.isnull())
        return failed({.kind = Kind::nomemory, .size = bytes.size()});
    std::copy(bytes.begin(), bytes.end(), block.data());
    return checkinplace(std::move(block), bytes.size(), encoding, Progress::none());
}

}  // namespace

Decoded decode(const QString &path, QByteArrayView bytes, const QByteArray &encoding)
{
    Decoded decoded = decodebytes(bytes, encoding);
    decoded.fault.path = path;
    return decoded;
}

Decoded read(const QString &path, const QByteArray &encoding, Progress &progress)
{
    Files::Loaded loaded = Files::load(path, TextBuffer::maxsize, progress);
    if (!loaded.fault.ok())
        return failed(loaded.fault);
    Decoded read = decodeblock(std::move(loaded.block), loaded.size, encoding, progress);
    read.fault.path = path;
    read.stamp = loaded.stamp;
    return read;
}

Encoded encode(const QString &path, std::span<const QByteArrayView> pieces, const QByteArray &encoding)
{
    Encoded encoded;
    encoded.pieces.assign(pieces.begin(), pieces.end());
    // The final LF is added here, never a second one.
    const auto last
        = std::find_if(pieces.rbegin(), pieces.rend(), [](QByteArrayView piece) { return !piece.isEmpty(); });
    if (last == pieces.rend() || !last->endsWith('\n'))
        encoded.pieces.push_back(QByteArrayView(&linefeed, 1));
    if (TextCodec::isutf8(encoding))
        return encoded;

    // Converted whole before the file is touched: a character the encoding lacks stops the save
    // with nothing written.
    TextCodec::Converted converted = TextCodec::convert(encoded.pieces, "UTF-8", encoding.constData());
    encoded.pieces.clear();
    if (converted.unknownencoding || converted.outofmemory || converted.fault >= 0) {
        encoded.fault = unencodable(encoding, converted, pieces);
        encoded.fault.path = path;
        return encoded;
    }
    encoded.converted = std::move(converted.block);
    encoded.pieces.push_back(QByteArrayView(encoded.converted.data(), converted.size));
    return encoded;
}

QString write(const QString &path, std::span<const QByteArrayView> pieces, const QByteArray &encoding,
              Progress &progress)
{
    return save(path, pieces, Files::Stamp(), encoding, progress).error();
}

Files::Saved save(const QString &path, std::span<const QByteArrayView> pieces, const Files::Stamp &expected,
                  const QByteArray &encoding, Progress &progress)
{
    const Encoded encoded = encode(path, pieces, encoding);
    if (!encoded.fault.ok())
        return Files::unsaved(encoded.fault);
    return Files::save(path, encoded.pieces, progress, expected);
}

QString write(const QString &path, QByteArrayView text, const QByteArray &encoding)
{
    return write(path, std::span(&text, 1), encoding);
}

QStringList keptcopies(const QString &path)
{
    return Files::keptcopies(path);
}

}  // namespace TextFile
