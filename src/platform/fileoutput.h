#pragma once
// The end of a libqpdf writer's pipeline in the bundled qf: the bytes go into
// a file the application made for them (a publisher's temporary file, which
// the application publishes once qf is done), written through a descriptor
// of our own so that a failed write keeps its reason (the disk is full, no
// permission) in the user's words rather than the library's.
//
// The writer hands over a few bytes at a time (a token, a line end), so they
// are gathered in blocks and written a block at a time; finish() writes what
// is left. A failed write is remembered and every later byte dropped; it
// never throws, since the writer finishes its pipelines from destructors too,
// where a throw would end the process: whoever wrote asks ok() once the
// writer is done.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pipeline.hh>

#include <QString>
#include <vector>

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
    // Why not, in the user's words ("the disk is full"; a file in the
    // temporary folder names that folder).
    QString reason() const;

    // The bytes gathered before they are written.
    static constexpr size_t kBlockBytes = 1 << 20;

private:
    // Writes `length` bytes to the file as they stand.
    void writeOut(unsigned char const *data, size_t length);
    // Writes what is gathered.
    void flush();

    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    std::vector<unsigned char> m_block; // kBlockBytes once the first bytes come
    size_t m_held = 0;                  // of m_block, not written yet
};

} // namespace platform
