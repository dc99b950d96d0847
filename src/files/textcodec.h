// The rules of a text's bytes, with no files involved: strict UTF-8 with LF as the only line end,
// and iconv conversion between UTF-8 and the locale's other encodings.
#pragma once

#include "document/byteblock.h"

#include <QByteArray>
#include <QByteArrayView>

#include <span>

namespace TextCodec {

// The encoding named by the locale (LC_CTYPE), as iconv names it; "UTF-8" for the C and POSIX locales.
QByteArray localeencoding();
bool isutf8(const QByteArray &encoding);

struct Checked
{
    qsizetype size = 0;  // the length of the checked text, its line ends now single LFs
    qsizetype fault = -1;  // input offset of the first invalid sequence; -1: the whole input is valid
};

// One pass in place over data[0, size): checks that every sequence is strict UTF-8 (no overlong
// forms, no surrogates, nothing past U+10FFFF, nothing cut off by the end) and turns CR LF and lone
// CR into LF, moving the text up as it shrinks. Stops at the first invalid sequence: the bytes from
// the fault on are left as they came, and data[0, size) holds the text before it.
Checked checkutf8(char *data, qsizetype size);

// Turns CR LF and lone CR into LF in place; returns the new length.
qsizetype unifylineends(char *data, qsizetype size);

// The characters in valid UTF-8.
qsizetype characters(QByteArrayView utf8);

struct Converted
{
    ByteBlock block;  // the converted bytes are its first size bytes
    qsizetype size = 0;
    qsizetype fault = -1;  // input offset of the first sequence that could not be converted
    bool unknownencoding = false;  // iconv does not know one of the encodings
    bool outofmemory = false;
};

// Strict conversion, with no transliteration and no skipping: stops at the first invalid input.
// The pieces are converted in turn as one text, so a stateful encoding keeps its state across them.
Converted convert(std::span<const QByteArrayView> pieces, const char *from, const char *to);

}  // namespace TextCodec
