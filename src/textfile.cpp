// How documents are read from disk and written back: encoding, line ends, the final line feed
// and atomic saves.
#include "textfile.h"
#include "systemcalls.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TextFile {

namespace {

QString systemerror(int error, const QString &path)
{
    return u"[Errno %1] %2: '%3'"_s.arg(error).arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

bool isutf8(const QByteArray &encoding)
{
    const QByteArray name = encoding.toUpper();
    return name == "UTF-8" || name == "UTF8";
}

// UTF-16 in the machine's byte order, so that iconv's output can be taken as QChars directly.
const char *utf16name()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

struct Converted
{
    QByteArray bytes;
    qsizetype failedat = -1;  // input offset of the first sequence that could not be converted
    bool unsupported = false; // iconv does not know one of the encodings
};

// Strict conversion: no transliteration, no skipping; stops at the first invalid input.
Converted iconvert(QByteArrayView input, const char *from, const char *to)
{
    Converted result;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {
        result.unsupported = true;
        return result;
    }
    result.bytes.resize(input.size() * 2 + 16);
    char *in = const_cast<char *>(input.data());
    size_t inleft = input.size();
    size_t done = 0;
    for (;;) {
        char *out = result.bytes.data() + done;
        size_t outleft = result.bytes.size() - done;
        const size_t status = inleft ? iconv(cd, &in, &inleft, &out, &outleft) : iconv(cd, nullptr, nullptr, &out, &outleft);
        done = result.bytes.size() - outleft;
        if (status != size_t(-1) && inleft == 0)
            break;
        if (status == size_t(-1) && errno == E2BIG) {
            result.bytes.resize(result.bytes.size() * 2);
            continue;
        }
        result.failedat = in - input.data();
        break;
    }
    iconv_close(cd);
    result.bytes.resize(done);
    return result;
}

QString unsupported(const QByteArray &encoding)
{
    return u"the encoding %1 is not supported"_s.arg(QString::fromLatin1(encoding));
}

QString fromutf16(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

qsizetype codepoints(QStringView text)
{
    qsizetype count = 0;
    for (QChar unit : text)
        count += !unit.isLowSurrogate();
    return count;
}

struct Decoded
{
    QString text;
    qsizetype failedat = -1;
    QString error;
};

Decoded convert(QByteArrayView bytes, const QByteArray &encoding)
{
    if (isutf8(encoding)) {
        // Stateless: a sequence cut off by the end of the file counts as invalid, not as pending.
        // ConvertInitialBom: a byte-order mark is part of the text and is written back as it was.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return {text, -1, {}};
        // Qt does not say where the fault is; iconv does, and only the error path pays for it.
        const qsizetype failedat = iconvert(bytes, "UTF-8", utf16name()).failedat;
        return {QString(), failedat, failedat < 0 ? u"the file is not valid UTF-8"_s : QString()};
    }
    const Converted converted = iconvert(bytes, encoding.constData(), utf16name());
    return {fromutf16(converted.bytes), converted.failedat, converted.unsupported ? unsupported(encoding) : QString()};
}

QString decodeerror(const QString &path, QByteArrayView bytes, qsizetype offset, const QByteArray &encoding)
{
    const QByteArrayView before = bytes.first(offset);
    qsizetype line = 1;
    qsizetype linestart = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const bool crlf = before[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if (before[i] == '\n' || (before[i] == '\r' && !crlf)) {
            ++line;
            linestart = i + 1;
        }
    }
    const qsizetype column = codepoints(convert(before.sliced(linestart), encoding).text) + 1;
    return u"Cannot read '%1': invalid %2 byte 0x%3 at line %4, column %5 (byte offset %6)"_s
        .arg(path, QString::fromLatin1(encoding))
        .arg(quint8(bytes[offset]), 2, 16, QChar(u'0'))
        .arg(line)
        .arg(column)
        .arg(offset);
}

void unifylineends(QString &text)
{
    if (!text.contains(u'\r'))
        return;
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
}

struct Loaded
{
    QByteArray bytes;
    int error = 0;  // errno of the failed call
};

Loaded load(const QByteArray &name)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const int fd = system.open(name.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return {{}, errno};
    struct stat info;
    const qsizetype expected = system.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    // One byte more than the size, so that the end of a regular file is seen without a regrowth.
    QByteArray bytes(expected + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    int error = 0;
    while (!error) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        const ssize_t count = system.read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count == 0)
            break;
        if (count < 0 && errno != EINTR)
            error = errno;
        filled += std::max<ssize_t>(count, 0);
    }
    // Everything read is in memory already: closing a file that was only read cannot lose it.
    system.close(fd);
    if (error)
        return {{}, error};
    bytes.resize(filled);
    return {bytes, 0};
}

QString encodeerror(const QString &path, QStringView text, qsizetype unit, const QByteArray &encoding)
{
    const QStringView before = text.first(unit);
    const qsizetype linestart = before.lastIndexOf(u'\n') + 1;
    const QChar first = text[unit];
    const bool pair = first.isHighSurrogate() && unit + 1 < text.size() && text[unit + 1].isLowSurrogate();
    const char32_t character = pair ? QChar::surrogateToUcs4(first, text[unit + 1]) : first.unicode();
    return u"Cannot write '%1': the character U+%2 at line %3, column %4 cannot be written in %5"_s
        .arg(path, QString::number(character, 16).toUpper().rightJustified(4, u'0'))
        .arg(before.count(u'\n') + 1)
        .arg(codepoints(before.sliced(linestart)) + 1)
        .arg(QString::fromLatin1(encoding));
}

qsizetype lonesurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return i;
    }
    return 0;
}

// Returns 0 or the errno of the failed write.
int writeall(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = SystemCalls::calls().write(fd, bytes.constData() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : EIO;  // a write that takes nothing would never finish
        written += count;
    }
    return 0;
}

// Replaces the contents of the file in place; returns 0 or the errno of the failed call.
int overwrite(const QByteArray &target, const QByteArray &bytes)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const int fd = system.open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int error = writeall(fd, bytes);
    // Devices and pipes cannot be synced; that is not a failure of the write.
    if (!error && system.fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (system.close(fd) != 0 && !error)
        error = errno;
    return error;
}

// For what a rename must not replace: devices and FIFOs, files with other hard links, files whose
// owner a new file could not take, and files in folders where no new file may be created. The
// old text of a regular file is held in memory and written back if the new one fails part way.
QString writeinplace(const QByteArray &target, const QByteArray &bytes, const QString &path, const struct stat &old)
{
    Loaded backup;
    if (S_ISREG(old.st_mode)) {
        backup = load(target);
        // A file that may be written but not read has no old text we could keep.
        if (backup.error && backup.error != EACCES)
            return systemerror(backup.error, path);
    }
    const int error = overwrite(target, bytes);
    if (!error)
        return {};
    // A device or FIFO has no old text to put back.
    if (!S_ISREG(old.st_mode) || (!backup.error && overwrite(target, backup.bytes) == 0))
        return systemerror(error, path);
    return systemerror(error, path) + u"; the old text could not be written back, so the file may be incomplete"_s;
}

mode_t newfilemode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Follows symbolic links the way the system would on open, so the link itself survives the rename.
QFileInfo finaltarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink() && depth < 40; ++depth)
        info.setFile(info.symLinkTarget());
    return info;
}

void syncfolder(const QByteArray &folder)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const int fd = system.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        system.fsync(fd);
        system.close(fd);
    }
}

// Fills the new file with the old one's owner, group and permission bits, then the text, and
// syncs it; returns 0 or the errno of the failed call.
int fillnew(int fd, const QByteArray &bytes, const struct stat *old)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (old && system.fchown(fd, old->st_uid, old->st_gid) != 0)
        return errno;
    if (system.fchmod(fd, old ? old->st_mode & 07777 : newfilemode()) != 0)
        return errno;
    if (const int error = writeall(fd, bytes))
        return error;
    return system.fsync(fd) != 0 ? errno : 0;
}

QString save(const QString &path, const QByteArray &bytes)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const QFileInfo info = finaltarget(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    struct stat old;
    const bool exists = system.stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return systemerror(errno, path);
    if (exists && S_ISDIR(old.st_mode))
        return systemerror(EISDIR, path);
    if (exists && ::access(target.constData(), W_OK) != 0)
        return systemerror(errno, path);
    // Every other name of a hard-linked file must see the new text too.
    if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1))
        return writeinplace(target, bytes, path, old);

    // The new contents go to a file beside the old one, are flushed to disk, and only then take
    // its name: at every moment the name holds either the whole old text or the whole new one.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = system.mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            return writeinplace(target, bytes, path, old);
        return systemerror(error, path);
    }
    int error = fillnew(fd, bytes, exists ? &old : nullptr);
    if (system.close(fd) != 0 && !error)
        error = errno;
    if (!error && system.rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error) {
        system.unlink(temporary.constData());
        // Only root may give a file away, and in a sticky folder only a file's owner may replace
        // it: such a file keeps its owner by being written in place.
        if (error == EPERM && exists)
            return writeinplace(target, bytes, path, old);
        return systemerror(error, path);
    }
    syncfolder(folder);
    return {};
}

}  // namespace

QByteArray localeencoding()
{
    const QByteArray codeset = nl_langinfo(CODESET);
    // The C and POSIX locales name plain ASCII, which would refuse most files; they mean UTF-8 here.
    if (codeset.isEmpty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII")
        return "UTF-8";
    return codeset;
}

Read decode(const QString &path, QByteArrayView bytes, const QByteArray &encoding)
{
    Decoded decoded = convert(bytes, encoding);
    if (!decoded.error.isEmpty())
        return {{}, u"Cannot read '%1': %2"_s.arg(path, decoded.error)};
    if (decoded.failedat >= 0)
        return {{}, decodeerror(path, bytes, decoded.failedat, encoding)};
    unifylineends(decoded.text);
    return {decoded.text, {}};
}

Read read(const QString &path, const QByteArray &encoding)
{
    const Loaded loaded = load(QFile::encodeName(path));
    if (loaded.error)
        return {{}, systemerror(loaded.error, path)};
    return decode(path, loaded.bytes, encoding);
}

// The text as the file will hold it: the final LF is added here, never a second one.
Encoded encode(const QString &path, const QString &text, const QByteArray &encoding)
{
    const bool addlinefeed = !text.endsWith(u'\n');
    if (isutf8(encoding)) {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        QByteArray bytes(encoder.requiredSpace(text.size() + 1), Qt::Uninitialized);
        char *end = encoder.appendToBuffer(bytes.data(), text);
        if (encoder.hasError()) {
            // Only a lone surrogate cannot be written as UTF-8.
            return {{}, encodeerror(path, text, lonesurrogate(text), encoding)};
        }
        if (addlinefeed)
            *end++ = '\n';
        bytes.resize(end - bytes.constData());
        return {bytes, {}};
    }
    const QString content = addlinefeed ? text + u'\n' : text;
    const QByteArrayView utf16(reinterpret_cast<const char *>(content.constData()), content.size() * 2);
    const Converted converted = iconvert(utf16, utf16name(), encoding.constData());
    if (converted.unsupported)
        return {{}, u"Cannot write '%1': %2"_s.arg(path, unsupported(encoding))};
    if (converted.failedat >= 0)
        return {{}, encodeerror(path, content, converted.failedat / 2, encoding)};
    return {converted.bytes, {}};
}


QString write(const QString &path, const QString &text, const QByteArray &encoding)
{
    const Encoded encoded = encode(path, text, encoding);
    if (!encoded.error.isEmpty())
        return encoded.error;
    return save(path, encoded.bytes);
}

}  // namespace TextFile
