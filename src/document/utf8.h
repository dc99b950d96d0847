// The two facts about UTF-8 that the buffer, the view and the file layer share.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// A byte inside a character, never its first: where no character starts.
inline bool iscontinuation(char byte)
{
    return (quint8(byte) & 0xC0) == 0x80;
}

// QString::fromUtf8 drops a byte-order mark at the start; here it is a character like any other.
inline QString utf16of(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}
