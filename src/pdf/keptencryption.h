#pragma once

// Keeping a document's own encryption when libqpdf's writer copies it.
//
// The writer keeps the key, the passwords and the permissions of the document
// it writes, but writes every encryption of the crypt-filter kind (V 4) as
// AES, and drops it whole when the version it is told to write cannot carry
// AES. A document protected by RC4 through a crypt filter, as many older
// writers made them, would come out protected by another method or not at
// all. For such a document the writer is given the same key in the form
// without crypt filters (V 2, which encrypts every string and stream by RC4
// exactly as a /V2 crypt filter does) and a stand-in /U (which the key is
// not made from) long enough to hold the crypt filter's entries; on the way to the file the encryption
// dictionary is put back to V 4 with its crypt filter in the same number of
// bytes, so every offset the writer counted stays true.
//
// Threads: one document and one writer at a time, as libqpdf's own.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "pdf/protection.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include <optional>
#include <string>

namespace qpdfencryptor
{

// The document's encryption; none when it has none.
std::optional<Protection> protectionof(QPDF &pdf);

// The writer's output stage for a document about to be written with its own
// encryption kept (libqpdf's default). For a document protected by RC4
// through crypt filters, the constructor gives the document's encryption
// dictionary, in memory only, the form described above; any other document is
// left as it is and its bytes pass unchanged. Read the document's protection
// (protectionof) before, since it reads that dictionary.
class KeptEncryptionPipeline : public Pipeline
{
public:
    KeptEncryptionPipeline(QPDF &pdf, Pipeline *next);

    void write(unsigned char const *data, size_t length) override;
    void finish() override;

    // The encryption dictionary came out as the document's own: put back
    // exactly once where it had to be, always otherwise. Known once the
    // writer has finished.
    bool kept() const { return m_from.empty() || m_replaced == 1; }

private:
    void pass(size_t length);

    std::string m_from; // the dictionary's tail as the writer writes it
    std::string m_to;   // the same number of bytes, as the document had it
    std::string m_held; // bytes that may start m_from, not passed on yet
    int m_replaced = 0;
};

} // namespace qpdfencryptor
