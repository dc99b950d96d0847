// The driver's command line: the options it takes and the help text that says what every figure
// means.
#pragma once

#include <optional>

struct Options
{
    bool help = false;
    bool quick = false;
    bool huge = false;
    int runs = 5;
};

// The options on the command line; nullopt after printing why they are refused.
std::optional<Options> parse(int argc, char *argv[]);

// Every option and every figure, for --help.
extern const char helptext[];
