// What the buffer, the view and the file layer know about UTF-8.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// A byte inside a character, never its first: where no character starts.
inline bool iscontinuation(char byte)
{
    return (quint8(byte) & 0xC0) == 0x80;
}

// The bytes of the character that starts with lead, in valid UTF-8.
inline int sequencelength(char lead)
{
    const quint8 byte = quint8(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// The character of the length bytes at bytes, valid UTF-8.
inline char32_t decodeutf8(const char *bytes, int length)
{
    static constexpr quint8 leadmask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = quint8(bytes[0]) & leadmask[length];
    for (int at = 1; at < length; ++at)
        code = (code << 6) | (quint8(bytes[at]) & 0x3F);
    return code;
}

// The bytes of code in UTF-8.
inline int encodedlength(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// QString::fromUtf8 drops a byte-order mark at the start; here it is a character like any other.
inline QString utf16of(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}
