/*
 * Takes one stamp job from plan to exit status: decode the request, get a descriptor for the
 * input, stamp, say one line, finish. Each failure says its error line before it returns.
 */
#include "tools/qf/stampjob.h"

#include "bates/qf/stamping.h"
#include "bates/stamprequest.h"
#include "platform/filenames.h"
#include "tools/qf/answers.h"

namespace qf
{

int runStampJob(const pdf::QfJob &job)
{
    const std::optional<bates::StampRequest> request = bates::StampRequest::fromBytes(job.plan);
    if (!request) {
        say(errorline({platform::ErrorKind::Unsupported, QStringLiteral("the request could not be read")}));
        return finish(pdf::QfOutcome::Failed);
    }
    int input = job.inputfd;
    // A negative inputfd means no descriptor came with the job; 0 and above are used as they are.
    if (input < 0) {
        const platform::Result<int> opened = platform::openDocumentFile(job.input, QStringLiteral("it"));
        if (!opened) {
            say(errorline(opened.error()));
            return finish(pdf::QfOutcome::Failed);
        }
        input = opened.value();
    }
    const platform::Result<bates::StampAnswer> stamped =
        bates::stampInto(input, job.ownerpassword, job.output, *request);
    if (!stamped) {
        say(errorline(stamped.error()));
        // A wrong password keeps its own outcome; other stamping errors end as Failed.
        return finish(stamped.kind() == platform::ErrorKind::WrongPassword ? pdf::QfOutcome::WrongPassword
                                                                           : pdf::QfOutcome::Failed);
    }
    say(stamped->toLine());
    // Smaller stands for success here; no sizes are compared.
    return finish(pdf::QfOutcome::Smaller);
}

} // namespace qf
