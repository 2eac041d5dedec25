#pragma once
// The bounds the page helper sets on itself (see "Bounds" in
// pagehelper/pagehelperprotocol.h): an address-space limit of its own
// program plus what the request in work may take, and a processor-time limit
// for each request and each page drawn from the moment its size is known.
// A helper past its time, or one whose renderer aborts because an allocation
// failed, ends at once with an exit status that says which ran out; an
// allocation that fails and is caught fails only its request.
//
// Helper process only; called from its one working thread.

#include "pagehelper/pagehelperprotocol.h"

#include <QtGlobal>

namespace pagehelper::limits
{

// Once, after start-up and before the first request: what the program maps
// by then is its own, and `mostBytes` beyond it is the most any request may
// ever be given.
void start(qint64 mostBytes);

// At the start of each request: what it may take beyond the program (0 keeps
// what the last one had) and the processor seconds it may spend from now.
void beginRequest(qint64 memoryBytes, int seconds);

// Before a page of `pixels` is drawn: 0 when its pictures fit what the
// request may still take (its time then starts again, drawingSeconds() of its
// pixels and the work its drawing asks for), else the memory the request
// needs to draw it.
qint64 startDrawing(qint64 pixels, const platform::pagehelper::PageWork &work);

// Before a document's pages are read, from what the document says it holds
// (the objects its cross-reference table lists, the pages its page tree
// counts): 0 when reading them fits what the request may take, else the
// memory the request needs for them, at most the most it may ever be given.
qint64 startOpening(qint64 objects, qint64 pages);

// The address space the helper holds beyond its program now.
qint64 keptBytes();

} // namespace pagehelper::limits
