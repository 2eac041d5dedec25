#pragma once
// The processor time our helper programs (the page helper, the filter runner
// `qf`) give themselves for the job in hand. A limit counts work, never the
// clock: a busy machine makes a job slower, never a failure. What a job may
// spend follows what it asks for: a share when it begins (by the bytes it
// reads) and more as the document shows how much it holds (its pages).
//
// A process past its time ends at once with the exit status it named (the
// kernel signals the soft limit; its hard limit stays open so that each job
// can have its own). Without endWhenSpent() nothing here limits anything,
// so code the application shares with them may call allowForPages() harmlessly.
//
// Helper processes only; called from their one working thread.

namespace platform::cpulimit
{

// Once, at start: a process past its time writes `said` (may be null) on its
// standard output and ends with `exitStatus`.
void endWhenSpent(int exitStatus, const char *said);

// From now on the process may spend `seconds` more (at least one), in place
// of what was left.
void allowFromNow(double seconds);

// What a document's pages add to a job that reads them all: the page tree is
// walked, each page's objects resolved, and a rewrite or stamp writes them.
void allowForPages(long long pages);

// What the objects a document's cross-reference table lists add to a job
// that reads its pages: a page's objects are each found and parsed in turn.
void allowForObjects(long long objects);

} // namespace platform::cpulimit
