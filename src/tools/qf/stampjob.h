#pragma once
// qf's stamp job: Bates numbers into one PDF (bates/qf/stamping.h).

#include "pdf/qfprocess.h"

namespace qf
{

// Reads the request from the job's plan, stamps the input (its inherited
// descriptor, else its path, opened only as a regular file) into the output,
// says "stamped ..." or "error ...", and answers the exit status.
int runStampJob(const pdf::QfJob &job);

} // namespace qf
