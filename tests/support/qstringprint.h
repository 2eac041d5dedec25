#pragma once
// Lets GoogleTest show texts as text in its failure messages, and lets a
// test stream a text into the message of a failed expectation.

#include <QString>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline std::ostream &operator<<(std::ostream &out, const QString &text)
{
    return out << text.toStdString();
}
