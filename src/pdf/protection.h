#pragma once
// What a reader is told of a PDF's encryption, as plain values: qf says it of
// a file and of its rewrite (pdf/qfprocess.h), and the application compares
// the two without libqpdf; pdf/keptencryption.h reads it from a document.
//
// Threads: any.

#include <optional>

namespace qpdfencryptor
{

// How strings, streams or embedded files are encrypted.
enum class Method { None, Unknown, Rc4, Aes, Aesv3 };

struct Protection {
    int V = 0;
    int R = 0;
    int P = 0;
    Method stream = Method::None;
    Method string = Method::None;
    Method file = Method::None;

    // One method for strings, streams and embedded files, as libqpdf's writer
    // writes them.
    bool onemethod() const { return stream == string && string == file; }
    bool operator==(const Protection &) const = default;
};

// Whether `copy` keeps the protection `source` has: encrypted alike, with the
// same V, R and permissions, and the same method where the source uses one
// method for strings, streams and embedded files. The writer writes one
// method for all, so a source that mixes them (which hardly any writer
// makes) has its methods compared by none.
bool keepsprotection(const std::optional<Protection> &source, const std::optional<Protection> &copy);

} // namespace qpdfencryptor
