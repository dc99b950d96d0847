// The notice printed on standard output each time the editor starts.
#include "beggmessege.h"

#include <cstdio>

void beggmessege()
{
    std::fputs("Quorrel Editor v0.0.1  Copyright (C) 2026 The Quorrel Editor developers\n"
               "This program comes with ABSOLUTELY NO WARRANTY.\n"
               "This is free software, and you are welcome to redistribute it\n"
               "under certain conditions; see Help, License for details.\n"
               "\n",
               stdout);
    // Flushed at once, so that the notice comes before any start-up error even when both go to one pipe.
    std::fflush(stdout);
}
