#pragma once
// A command-line tool run as a user runs it, for the tools' tests: its own
// home, runtime folder and class registry, standard output and error kept
// apart.
#include "testsupport/testsupport.h"

#include <string>

namespace {

struct Streams {
    std::string out, err;
    int rc = -1;
};

// Runs one tool in `cwd` with standard output and error kept apart, with a
// home, runtime folder and class registry of its own outside `cwd`.
inline Streams RunTool(const std::string& cwd, const std::string& tool, const std::string& args)
{
    testsupport::TempDir own("clienv");
    const std::string env = own.path().string();
    const std::string out = env + "/.out", err = env + "/.err";
    Streams s;
    testsupport::Shell("(mkdir -p " + testsupport::Quoted(env + "/home") + " " + testsupport::Quoted(env + "/run") + " && chmod 700 " + testsupport::Quoted(env + "/run") + " && cd " + testsupport::Quoted(cwd) +
                           " && HOME=" + testsupport::Quoted(env + "/home") + " XDG_RUNTIME_DIR=" + testsupport::Quoted(env + "/run") + " SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(env + "/classes.reg") + " QT_QPA_PLATFORM=offscreen " + testsupport::Quoted(testsupport::BinDir() + "/" + tool) +
                           " " + args + " >" + testsupport::Quoted(out) + " 2>" + testsupport::Quoted(err) + ")",
                       &s.rc);
    s.out = testsupport::ReadText(out);
    s.err = testsupport::ReadText(err);
    return s;
}

} // namespace
