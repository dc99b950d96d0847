// Fuzzes the configuration reader with the bytes of a whole CONFIG/config.json: it either yields
// a usable configuration or errors that each name the file, and a JSON error names a place
// inside the input.
#include "config.h"
#include "files/textfile.h"
#include "fuzzcheck.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

const QString path = u"CONFIG/config.json"_s;

void checkposition(const QString &error, const QByteArray &json)
{
    static const QRegularExpression position(
        uR"(^CONFIG/config\.json: not valid JSON at line (\d+), column (\d+): )"_s);
    const QRegularExpressionMatch match = position.match(error);
    if (!match.hasMatch())
        return;
    const QList<QByteArray> lines = json.split('\n');
    const qsizetype line = match.captured(1).toLongLong();
    check(line >= 1 && line <= lines.size(), "the line is one of the input's", error);
    const qsizetype column = match.captured(2).toLongLong();
    // One past the last byte is where an input that ends too early is reported.
    check(column >= 1 && column <= lines[line - 1].size() + 1, "the column lies on that line", error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const TextFile::Decoded file = TextFile::decode(path, bytes, "UTF-8");
    if (!file.ok())
        return 0;
    const QString text = QString::fromUtf8(file.utf8());
    const Config config = Config::parse(path, text);
    if (config.ok()) {
        check(config.fontsize >= 1, "the font size is positive", QString::number(config.fontsize));
        check(config.background.isValid() && config.foreground.isValid(), "the colours are valid", text);
        return 0;
    }
    for (const QString &line : config.error.split(u'\n'))
        check(line.startsWith(path + u": "_s), "every error line names the file", config.error);
    checkposition(config.error, file.utf8());
    return 0;
}
