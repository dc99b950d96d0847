// Fuzzes the text buffer with the input read as an edit script: inserts, removes, replaces, large
// repeated inserts and contiguous views, at offsets put on character boundaries, with valid UTF-8
// made from the input's bytes. After every edit each query must agree with a plain model.
#include "../document/textmodel.h"
#include "fuzzcheck.h"
#include "textbuffer.h"

#include <QString>

#include <cstdint>

namespace {

// Hands out the input's bytes one by one, and zeros once they run out.
class Script
{
public:
    Script(const std::uint8_t *data, std::size_t size) : next(data), end(data + size) {}
    bool done() const { return next == end; }
    std::uint8_t byte() { return next == end ? 0 : *next++; }
    qsizetype number() { return qsizetype(byte()) << 16 | qsizetype(byte()) << 8 | byte(); }

private:
    const std::uint8_t *next;
    const std::uint8_t *end;
};

// One character from one or two bytes: ASCII as it is (CR turned to LF, as whoever fills the
// buffer does), otherwise a 2-, 3- or 4-byte character, never a surrogate.
QByteArray character(Script &script)
{
    const std::uint8_t kind = script.byte();
    if (kind < 0x80)
        return QByteArray(1, kind == '\r' ? '\n' : char(kind));
    const char32_t low = script.byte();
    char32_t point = 0x80 + (char32_t(kind & 0x3F) << 4 | (low & 0x0F));
    if (kind >= 0xC0)
        point = 0xE000 + (char32_t(kind & 0x1F) << 8 | low);
    if (kind >= 0xE0)
        point = 0x10000 + (char32_t(kind & 0x1F) << 15 | low << 3);
    return QString::fromUcs4(&point, 1).toUtf8();
}

QByteArray text(Script &script)
{
    const int count = script.byte() % 24;
    QByteArray made;
    for (int i = 0; i < count; ++i)
        made += character(script);
    return made;
}

qsizetype offset(Script &script, const QByteArray &model)
{
    return TextModel::boundary(model, script.number() % (model.size() + 1));
}

qsizetype after(Script &script, const QByteArray &model, qsizetype from, qsizetype most)
{
    return TextModel::boundary(model, std::min(model.size(), from + script.number() % most));
}

// Large enough to pass several UTF-16 checkpoints, small enough to keep each run short.
constexpr qsizetype largest = 160 * 1024;

void checkall(const TextBuffer &buffer, const QByteArray &model, qsizetype from, qsizetype to)
{
    // Only the places that the edit and the checkpoints make interesting: many runs per second
    // find more than a wide sample of each.
    const std::vector<qsizetype> offsets = TextModel::sampleoffsets(model, {from, to}, 0);
    const QString text = TextModel::textmismatch(buffer, model, offsets);
    check(text.isEmpty(), "the text matches the model", text);
    const QString lines = TextModel::linesmismatch(buffer, model, offsets);
    check(lines.isEmpty(), "the lines match the model", lines);
    const QString units = TextModel::utf16mismatch(buffer, model, offsets);
    check(units.isEmpty(), "the UTF-16 mapping matches the model", units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Script script(data, size);
    QByteArray model = text(script);
    TextBuffer buffer(model);
    while (!script.done()) {
        const std::uint8_t op = script.byte() % 5;
        const qsizetype from = offset(script, model);
        qsizetype to = from;
        QByteArray inserted;
        if (op == 1 || op == 2)
            to = after(script, model, from, 64);
        if (op == 0 || op == 2)
            inserted = text(script);
        if (op == 3)
            inserted = text(script).repeated(1 + script.number() % 4096);
        if (op == 4) {
            to = after(script, model, from, largest);
            check(buffer.contiguous(from, to) == QByteArrayView(model).sliced(from, to - from),
                  "a contiguous view shows the text", QString::number(from));
            continue;
        }
        inserted = inserted.left(TextModel::boundary(inserted, std::min(inserted.size(), largest - model.size())));
        check(buffer.replace(from, to, inserted), "an edit within the size limit succeeds", QString::number(from));
        model.replace(from, to - from, inserted);
        checkall(buffer, model, from, from + inserted.size());
    }
    return 0;
}
