// The editor's configuration: CONFIG/config.json, read once at start-up.
#include "config.h"
#include "files/systemcalls.h"
#include "files/textfile.h"
#include "visibletext.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Far above any real configuration; keeps a wrong file from being read whole at start-up.
constexpr qint64 maximumsize = 1024 * 1024;

QString position(const QByteArray &json, int offset)
{
    const QByteArrayView before = QByteArrayView(json).first(std::min<qsizetype>(offset, json.size()));
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = before.size() - (before.lastIndexOf('\n') + 1) + 1;
    return u"line %1, column %2"_s.arg(line).arg(column);
}

// Values quoted in errors are cut after this many characters: a colour of 900 KB would otherwise
// fill standard error with one line nobody reads.
constexpr qsizetype quotedlength = 60;

// A value in quotes, with quotes and backslashes escaped as JSON writes them and control characters
// as their pictures, so that an error about it stays on one line; a long value is cut (never inside
// a surrogate pair) and followed by its length in characters.
QString quoted(const QString &value)
{
    qsizetype characters = 0;
    qsizetype cut = 0;
    for (qsizetype at = 0; at < value.size(); ++characters) {
        at += value.at(at).isHighSurrogate() && at + 1 < value.size() && value.at(at + 1).isLowSurrogate() ? 2 : 1;
        if (characters < quotedlength)
            cut = at;
    }
    const bool whole = cut == value.size();
    const QString shown = withcontrolpictures(value.first(cut)) + (whole ? QString() : u"\u2026"_s);
    const QByteArray array = QJsonDocument(QJsonArray{shown}).toJson(QJsonDocument::Compact);
    const QString json = QString::fromUtf8(array.sliced(1, array.size() - 2));
    return whole ? json : u"%1 (%2 characters)"_s.arg(json).arg(characters);
}

QString jsontype(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return u"null"_s;
    case QJsonValue::Bool: return u"a boolean"_s;
    case QJsonValue::Double: return u"a number"_s;
    case QJsonValue::String: return u"a string"_s;
    case QJsonValue::Array: return u"an array"_s;
    case QJsonValue::Object: return u"an object"_s;
    case QJsonValue::Undefined: break;
    }
    return u"undefined"_s;
}

struct Reader
{
    const QJsonObject &object;
    QStringList faults;

    bool present(const QString &key)
    {
        if (object.contains(key))
            return true;
        faults << u"the key \"%1\" is missing"_s.arg(key);
        return false;
    }

    QString string(const QString &key)
    {
        if (!present(key))
            return {};
        if (!object[key].isString())
            faults << u"\"%1\" must be a string, not %2"_s.arg(key, jsontype(object[key]));
        return object[key].toString();
    }

    int size(const QString &key)
    {
        if (!present(key))
            return 0;
        const QJsonValue value = object[key];
        const double number = value.toDouble();
        if (!value.isDouble() || number < 1 || number != std::floor(number)
            || number > std::numeric_limits<int>::max()) {
            const QString shown = value.isDouble() ? QString::number(number) : jsontype(value);
            faults << u"\"%1\" must be a positive whole number, not %2"_s.arg(key, shown);
            return 0;
        }
        return int(number);
    }

    QColor colour(const QString &key)
    {
        const QString name = string(key);
        if (!object[key].isString())
            return {};
        const QColor colour(name);
        if (!colour.isValid())
            faults << u"\"%1\" is not a colour: %2 (use a form such as \"#1e1e1e\")"_s.arg(key, quoted(name));
        return colour;
    }
};

}  // namespace

Config Config::read(const QString &path)
{
    Config config;
    // Checked before reading: a FIFO would block start-up, and a huge file would only be refused later.
    struct stat info;
    const bool exists = SystemCalls::calls().stat(QFile::encodeName(path).constData(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        config.error = u"%1: not a regular file"_s.arg(path);
        return config;
    }
    if (exists && S_ISREG(info.st_mode) && info.st_size > maximumsize) {
        config.error = u"%1: %2 bytes is too large for a configuration file (at most %3)"_s.arg(path)
                           .arg(qint64(info.st_size))
                           .arg(maximumsize);
        return config;
    }
    const TextFile::Decoded file = TextFile::read(path);
    if (!file.ok()) {
        config.error = file.error();
        return config;
    }
    return parse(path, QString::fromUtf8(file.utf8()));
}

Config Config::parse(const QString &path, const QString &text)
{
    Config config;
    const QByteArray json = text.toUtf8();
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsing);
    if (parsing.error != QJsonParseError::NoError) {
        config.error
            = u"%1: not valid JSON at %2: %3"_s.arg(path, position(json, parsing.offset), parsing.errorString());
        return config;
    }
    if (!document.isObject()) {
        config.error = u"%1: the top level must be a JSON object"_s.arg(path);
        return config;
    }
    const QJsonObject object = document.object();
    Reader reader{object, {}};
    config.font = reader.string(u"Editor_Font"_s);
    config.fontsize = reader.size(u"Editor_Font_Size"_s);
    config.background = reader.colour(u"Editor_Color"_s);
    config.foreground = reader.colour(u"Editor_Font_Color"_s);
    for (const QString &fault : std::as_const(reader.faults))
        config.error += (config.error.isEmpty() ? QString() : u"\n"_s) + path + u": "_s + fault;
    return config;
}
