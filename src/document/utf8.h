// UTF-8 bytes of the buffer as a QString, every character kept.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// QString::fromUtf8 drops a byte-order mark at the start; here it is a character like any other.
inline QString utf16of(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}
