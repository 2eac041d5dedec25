#pragma once
// The end of a libqpdf writer's pipeline: the bytes go into a QSaveFile, so
// the output appears under its real name only once it is complete, and never
// half-written. The owner opens the file first and commits it after the
// writer has finished; a failed write is remembered and leaves the file
// uncommitted.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/Pipeline.hh>

class QSaveFile;

namespace bates
{

class SaveFilePipeline : public Pipeline
{
public:
    explicit SaveFilePipeline(QSaveFile &file);

    void write(unsigned char const *data, size_t len) override;
    void finish() override;

    bool failed() const { return m_failed; }

private:
    QSaveFile &m_file;
    bool m_failed = false;
};

} // namespace bates
