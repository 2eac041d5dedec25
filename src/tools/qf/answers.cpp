/*
 * Forms the runner's answer lines and sends them out: finish passes its line to say, while
 * errorline only returns one for the caller to say.
 */
#include "tools/qf/answers.h"

#include <unistd.h>

namespace qf
{

void say(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    qsizetype done = 0;
    while (done < text.size()) {
        // A write may take only part: after 5 of 12 bytes, the next pass sends the remaining 7
        // from offset 5.
        const ssize_t n = ::write(STDOUT_FILENO, text.constData() + done, size_t(text.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

int finish(pdf::QfOutcome outcome)
{
    say("result " + pdf::qfOutcomeWord(outcome));
    return pdf::qfExitCode(outcome);
}

QByteArray errorline(const platform::Error &error)
{
    // The kind travels as its enum's number, so renumbering ErrorKind changes what this line says.
    return "error " + QByteArray::number(int(error.kind)) + ' ' + pdf::qfWords(error.message);
}

} // namespace qf
