// norvikel-tool's refusals (see refusal.h).
#include "tools/norvikel-tool/refusal.h"

#include "thumbctl/control/constants.h"
#include "thumbctl/control/loading_url.h"
#include "thumbctl/control/typelib.h"
#include "thumbctl/kernel/decode.h"
#include "tools/cli/args.h"

#include <cstdio>

namespace norvikeltool {

std::string ErrorText(int code)
{
    // The code is cut to 16 bits and turned into its public value first, so the number printed is
    // the public one, not the one passed in.
    code = thumbctl::PublicErrorCode(int16_t(code));
    // The first member of the type library's ErrorConstants enumeration with that value gives the
    // help text.
    for (const auto& e : thumbctl::NorvikelTypeLib().enums)
        if (e.name == "ErrorConstants")
            for (const auto& m : e.members)
                if (m.value == code) return std::to_string(code) + " " + m.help;
    // A code no member carries is printed as the bare number.
    return std::to_string(code);
}

std::string ListReason(int code)
{
    using namespace thumbctl;
    switch (code) {
    case trkErrNotSupportFileFormat:
    // A kind the list does not show reads the same as an unsupported format.
    case ErrKindNotShown: return kKindNotReadReason;
    case trkErrInvalidFileFormat: return kDamagedReason;
    case trkErrFileNotFound: return "the file is not there";
    case trkErrPathNotFound: return "it is not a folder the list can read";
    case trkErrFileLoadIncomplete: return "the file could not be read to its end";
    case trkErrFileIOError: return "the file cannot be read";
    case trkErrOutofMemory: return "there was not enough memory for it";
    case trkErrUserAbort: return "the loading was cancelled";
    case trkErrInvalidParam: return "no file was named";
    default: return "the list could not read it";
    }
}

void Refuse(const std::string& location, int code, const std::string& part, const std::string& why)
{
    // For example, part "page 3" with trkErrFileIOError and no `why` gives "page 3: the file
    // cannot be read".
    const std::string reason = (part.empty() ? "" : part + ": ") + (why.empty() ? ListReason(code) : why);
    // A local file is opened to give the system's reason when it cannot be;
    // a remote one is named with the list's.
    std::string local;
    const std::string said =
        thumbctl::ResolvePath(location, &local) ? location + ": " + reason + "." : cli::FileRefusal(local, reason);
    // Flushed first so that results already printed come out ahead of the refusal when both
    // streams share one output.
    std::fflush(stdout);
    std::fprintf(stderr, "norvikel-tool: %s (error %s)\n", said.c_str(), ErrorText(code).c_str());
}

} // namespace norvikeltool
