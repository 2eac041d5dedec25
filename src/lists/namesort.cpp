/*
 * Orders two file names by a chain of tests, from coarse to fine; the first test that tells them
 * apart decides. The folder comes last, so equal names from two folders still get a fixed order.
 */
#include "lists/namesort.h"

#include "platform/textnumber.h"

namespace lists
{

namespace
{

int sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

bool isDigit(QChar c)
{
    return c >= '0' && c <= '9';
}

// Compares digit runs as numbers and everything else without regard to case.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            qsizetype si = i, sj = j;
            // Leading zeros are skipped but the last digit stays, so "007" is compared as "7" and
            // "000" as "0".
            while (si < ei - 1 && a[si] == '0')
                ++si;
            while (sj < ej - 1 && b[sj] == '0')
                ++sj;
            // Without leading zeros the longer run is the larger number: "9" comes before "10". No
            // run is converted to an integer, so a long one cannot overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int digits = QStringView(a).sliced(si, ei - si).compare(QStringView(b).sliced(sj, ej - sj));
            if (digits != 0)
                return sign(digits);
            i = ei;
            j = ej;
            continue;
        }
        const int letters =
            QStringView(a).sliced(i, 1).compare(QStringView(b).sliced(j, 1), Qt::CaseInsensitive);
        if (letters != 0)
            return sign(letters);
        ++i;
        ++j;
    }
    // At least one name has run out; the one with text left comes later, so "scan" precedes
    // "scan2".
    return sign((a.size() - i) - (b.size() - j));
}

} // namespace

int compareFileNames(const QString &nameA, const QString &folderA, const QString &nameB,
                     const QString &folderB)
{
    const double numberA = platform::leadingValue(nameA);
    const double numberB = platform::leadingValue(nameB);
    if (numberA != numberB)
        return numberA < numberB ? -1 : 1;
    if (const int natural = naturalCompare(nameA, nameB))
        return natural;
    // "a01" and "a1", or "A" and "a", can tie above and are told apart here.
    if (const int exact = nameA.compare(nameB))
        return sign(exact);
    return sign(folderA.compare(folderB));
}

} // namespace lists
