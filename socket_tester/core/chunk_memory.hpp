// Big blocks of memory for the receive box: its text and its line index only ever grow, in blocks
// that never move. Filling a big box is mostly the first touch of fresh memory, which huge pages
// make several times cheaper.
#pragma once

#include <QtGlobal>

namespace kelpra {

// Sizes that are a multiple of this get huge pages where the system offers them.
constexpr qsizetype HUGE_PAGE = 2 * 1024 * 1024;

char* AllocateChunk(qsizetype bytes);
// bytes: the size the chunk was allocated with.
void FreeChunk(char* data, qsizetype bytes);

}  // namespace kelpra
