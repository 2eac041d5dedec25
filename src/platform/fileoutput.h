#pragma once
// The end of a libqpdf writer's pipeline in the bundled qf: the bytes go into
// a file the application made for them (a publisher's temporary file, which
// the application publishes once qf is done), written through a descriptor
// of our own so that a failed write keeps its reason (the disk is full, no
// permission) in the user's words rather than the library's.
//
// A failed write throws (ending the writer at once) and is remembered.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pipeline.hh>

#include <QString>

namespace platform
{

class FileOutputPipeline : public Pipeline
{
public:
    // Opens `path` (made when it is not there) for writing from its start.
    explicit FileOutputPipeline(const QString &path);
    ~FileOutputPipeline() override;
    FileOutputPipeline(const FileOutputPipeline &) = delete;
    FileOutputPipeline &operator=(const FileOutputPipeline &) = delete;

    void write(unsigned char const *data, size_t length) override;
    void finish() override;

    // Opened, and every byte written so far.
    bool ok() const { return m_error == 0; }
    // Why not, in the user's words ("the disk is full").
    QString reason() const;

private:
    void fail(int error);

    int m_fd = -1;
    int m_error = 0;
};

} // namespace platform
