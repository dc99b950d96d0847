// The editor's configuration: CONFIG/config.json, read once at start-up. Qt Core and Gui only.
#pragma once

#include <QColor>
#include <QString>

struct Config
{
    QString font;  // Editor_Font: font family; an unknown family falls back to the toolkit's substitute
    int fontsize = 0;  // Editor_Font_Size: points, a positive whole number
    QColor background;  // Editor_Color: text area and main window
    QColor foreground;  // Editor_Font_Color: text in the text area
    QString error;  // empty on success; otherwise names the file and what is wrong, a line per fault

    bool ok() const { return error.isEmpty(); }

    // Relative to the working directory, not to the executable.
    static inline const QString defaultpath = QStringLiteral("CONFIG/config.json");

    static Config read(const QString &path = defaultpath);
    // The checks read() makes on the file's text; path names the file in errors.
    static Config parse(const QString &path, const QString &text);
};
