#pragma once
// How the kernel's tools (ipidecode, ipiinfo) say why the kernel refused a
// file: on standard error, the file named with the reason in words (the
// system's when the file cannot be opened), the kernel's code after it.
#include "thumbctl/kernel/decode.h"
#include "thumbctl/kernel/ipi_base.h"
#include "tools/cli/args.h"

#include <cstdio>
#include <string>

namespace kerneltool {

// What a kernel code says of a file's content, in words; `kind` (the
// kernel's refusedKind): a file of a kind the kernel does not read.
inline std::string ContentReason(int code, bool kind = false)
{
    if (kind) return kKindNotReadReason;
    switch (code) {
    case ipiErrInsufficientSize:
    case ipiErrSyntacticalError:
    case ipiErrSemanticalError: return kDamagedReason;
    case ipiErrExceedImplementation: return kKindNotReadReason;
    case ipiErrNonPermissibleOption: return "the picture uses a layout or coding that is not supported";
    case ipiErrOutOfRange: return "no such page or picture in the file";
    case ipiErrUnknownFormat: return "the format number is not one the kernel reads";
    case ipiErrSystem: return "there was not enough memory, or the file could not be read";
    case ipiErrFileOpenFailure:
    case ipiErrFileNotFound: return "the file cannot be opened";
    default: break;
    }
    const char* text = ipiErrorText(code);
    return text ? text : "the kernel refused it";
}

// "tool: FILE: reason. (error N)" on standard error; the exit status 1.
inline int Refuse(const char* tool, const std::string& path, int code, bool kind = false)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s (error %d)\n", tool, cli::FileRefusal(path, ContentReason(code, kind)).c_str(),
                 code);
    return 1;
}

} // namespace kerneltool
