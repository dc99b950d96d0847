// A property that must hold for every input: when it does not, the fuzzer stops and keeps the input.
#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

inline void check(bool holds, const char *property, const QString &detail)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n%s\n", property, qPrintable(detail.left(2000)));
    std::abort();
}

// The same, with a number (an offset, a line) for the detail: nothing is built while it holds.
inline void check(bool holds, const char *property, qsizetype where)
{
    if (!holds)
        check(false, property, QString::number(where));
}
