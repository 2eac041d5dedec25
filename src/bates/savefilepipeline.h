#pragma once
// The end of a libqpdf writer's pipeline: the bytes go into the publisher's
// temporary file, so the output appears under its real name only once it is
// complete, and never half-written. The owner publishes the file after the
// writer has finished; a failed write is remembered (with its reason) and
// the temporary file is gone.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "platform/publisher.h"

#include <qpdf/Pipeline.hh>

namespace bates
{

class SaveFilePipeline : public Pipeline
{
public:
    explicit SaveFilePipeline(platform::PendingFile &file);

    void write(unsigned char const *data, size_t len) override;
    void finish() override;

    bool failed() const { return !m_status.ok(); }
    // Why, in the user's words, when failed().
    QString reason() const { return platform::failureReason(m_status.error()); }

private:
    platform::PendingFile &m_file;
    platform::Status m_status;
};

} // namespace bates
