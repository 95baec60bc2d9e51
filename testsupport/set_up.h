#pragma once
// A test's set-up step that runs a command (a picture made by a generator,
// a folder made): the test asserts that it succeeded before it uses what the
// step made, so that a failed set-up fails the test with the command and
// what it said, never a crash further on.
//
//     ASSERT_TRUE(testsupport::Succeeds(testsupport::Quoted(mkphase) + " " + testsupport::Quoted(path)));
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

inline testing::AssertionResult Succeeds(const std::string& command)
{
    int code = -1;
    const std::string said = Shell(command, &code);
    if (code == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << code << " of: " << command << "\n" << said;
}

inline testing::AssertionResult Succeeds(const std::vector<std::string>& argv)
{
    int code = -1;
    const std::string said = Run(argv, &code);
    if (code == 0) return testing::AssertionSuccess();
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + Quoted(a);
    return testing::AssertionFailure() << "status " << code << " of: " << command << "\n" << said;
}

} // namespace testsupport
