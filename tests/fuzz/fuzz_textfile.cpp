// Fuzzes decoding with its line-end rules, in UTF-8 and in two encodings iconv converts. The first
// byte picks the encoding, the rest is the file. Valid text must survive a save (in one piece or
// split as a gap would split it) and an open unchanged but for the final line feed; invalid bytes
// must be reported at a place in the input.
#include "files/textfile.h"
#include "fuzzcheck.h"

#include <QRegularExpression>

#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

const QString path = u"fuzzed.txt"_s;

void checkerror(const QString &error, QByteArrayView bytes)
{
    static const QRegularExpression position(
        uR"(^Cannot read 'fuzzed\.txt': invalid \S+ byte 0x([0-9a-f]{2}) at line (\d+), column (\d+) \(byte offset (\d+)\)$)"_s);
    const QRegularExpressionMatch match = position.match(error);
    check(match.hasMatch(), "a decoding error names the byte and its place", error);
    const qsizetype offset = match.captured(4).toLongLong();
    check(offset < bytes.size(), "the offending byte lies inside the input", error);
    check(quint8(bytes[offset]) == match.captured(1).toUInt(nullptr, 16), "the error shows the byte at that offset",
          error);
    const QByteArrayView before = bytes.first(offset);
    check(match.captured(2).toLongLong() <= before.count('\n') + before.count('\r') + 1,
          "the line is one of the input's", error);
    check(match.captured(3).toLongLong() >= 1, "columns count from 1", error);
}

// The bytes a save would write, in one piece; an error stops the fuzzer.
QByteArray joined(const TextFile::Encoded &encoded)
{
    check(encoded.error().isEmpty(), "text that was read can be written back", encoded.error());
    QByteArray bytes;
    for (const QByteArrayView piece : encoded.pieces)
        bytes += piece;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QByteArray encodings[] = {"UTF-8", "ISO-8859-15", "EUC-JP"};
    const QByteArray &encoding = encodings[data[0] % std::size(encodings)];
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));

    const TextFile::Decoded read = TextFile::decode(path, bytes, encoding);
    if (!read.ok()) {
        checkerror(read.error(), bytes);
        return 0;
    }
    const QByteArray copy = read.utf8();
    const QByteArrayView text = copy;
    const QString shown = QString::fromUtf8(text);
    check(!text.contains('\r'), "every line end arrives as LF", shown);
    check(text.isValidUtf8(), "the text is valid UTF-8", shown);

    const QByteArray saved = joined(TextFile::encode(path, std::span(&text, 1), encoding));
    check(saved.endsWith('\n'), "the saved file ends with LF", shown);
    // A text buffer hands its text over as the runs on either side of its gap, which may be anywhere
    // between two characters.
    qsizetype middle = text.size() / 2;
    while (middle < text.size() && (text[middle] & 0xC0) == 0x80)
        ++middle;
    const QByteArrayView halves[] = {text.first(middle), text.sliced(middle)};
    check(joined(TextFile::encode(path, halves, encoding)) == saved, "a gap anywhere saves the same bytes", shown);
    const TextFile::Decoded reopened = TextFile::decode(path, saved, encoding);
    const QByteArray expected = text.endsWith('\n') ? text.toByteArray() : text.toByteArray() + '\n';
    check(reopened.ok() && reopened.utf8() == expected, "save then open gives the text back", reopened.error());
    return 0;
}
