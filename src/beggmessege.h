// The notice printed on standard output each time the editor starts.
#pragma once

// Writes the five-line start-up notice to standard output and flushes it.
void beggmessege();
