// Every command of the File, Edit and Help menus by its menu entry's name.
#pragma once

#include "text_editor.h"

#include <QString>

#include <functional>
#include <map>

// Maps the names of menu entries to calls on a TextEditor, so that a test table can hold a command
// as plain text and run it with editorcommands.at(name)(editor). The lambdas capture nothing and
// take the editor by reference, so one map serves any number of editors. at() throws for a name
// that is not a key.
inline const std::map<QString, std::function<void(TextEditor &)>> editorcommands{
    {QStringLiteral("New"), [](TextEditor &e) { e.newfile(); }},
    {QStringLiteral("Open"), [](TextEditor &e) { e.openfile(); }},
    {QStringLiteral("Save"), [](TextEditor &e) { e.savefile(); }},
    {QStringLiteral("Save As"), [](TextEditor &e) { e.saveasfile(); }},
    {QStringLiteral("Exit"), [](TextEditor &e) { e.exit(); }},
    {QStringLiteral("Cut"), [](TextEditor &e) { e.cut(); }},
    {QStringLiteral("Copy"), [](TextEditor &e) { e.copy(); }},
    {QStringLiteral("Paste"), [](TextEditor &e) { e.paste(); }},
    {QStringLiteral("Undo"), [](TextEditor &e) { e.undo(); }},
    {QStringLiteral("About"), [](TextEditor &e) { e.infoabout(); }},
    {QStringLiteral("README"), [](TextEditor &e) { e.indepthabout(); }},
    {QStringLiteral("License"), [](TextEditor &e) { e.licenseread(); }},
    {QStringLiteral("Manual"), [](TextEditor &e) { e.manual(); }},
};
