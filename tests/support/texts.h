// Texts made up for the tests and the benchmark: random words, base64, numbered lines. The random
// ones come from the generator given, so that a seed makes the same bytes each time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Latin: words of one to twelve letters; mixed: some in Cyrillic, CJK, Arabic or Hebrew; tabs: some
// separated by tabs; controls: with control characters among them.
enum class Words { Latin, Mixed, Tabs, Controls };

// Words of that kind in one line, size bytes of UTF-8 (the last word cut short).
inline QByteArray words(qsizetype size, QRandomGenerator &random, Words kind = Words::Latin)
{
    const QStringList scripts{QStringLiteral("абвгдежзиклмнопрст"), QStringLiteral("中文字符测试排版换行宽度"),
                              QStringLiteral("مرحبابالعالمنص"), QStringLiteral("שלוםעולםטקסט")};
    QByteArray text;
    while (text.size() < size) {
        QString word;
        const int script = kind == Words::Mixed ? random.bounded(8) : 7;
        for (int letters = 1 + random.bounded(12); letters > 0; --letters) {
            if (script < scripts.size())
                word += scripts[script][random.bounded(int(scripts[script].size()))];
            else
                word += QChar(char16_t(u'a' + random.bounded(26)));
        }
        if (kind == Words::Controls && random.bounded(6) == 0)
            word.insert(random.bounded(int(word.size() + 1)), QChar(char16_t(1 + random.bounded(8))));
        text += word.toUtf8() + (kind == Words::Tabs && random.bounded(5) == 0 ? '\t' : ' ');
    }
    return text.left(size);
}

// Base64 of random bytes, size characters of it.
inline QByteArray base64(qsizetype size, QRandomGenerator &random)
{
    QByteArray bytes(size * 3 / 4 + 3, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes.toBase64().left(size);
}

// "line 0", "line 1" and on, count of them, each followed by after and a line feed.
inline QByteArray numberedlines(int count, QByteArrayView after = {})
{
    QByteArray text;
    for (int line = 0; line < count; ++line) {
        text += "line " + QByteArray::number(line);
        text += after;
        text += '\n';
    }
    return text;
}
