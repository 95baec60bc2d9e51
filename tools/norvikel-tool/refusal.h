#pragma once
// How norvikel-tool says why the list refused a file: on standard error, the
// file named with the reason in words (the system's when the file cannot be
// opened), the list's error code and its text after it. Standard output
// keeps the results alone.
#include <string>

namespace norvikeltool {

// "2000 NotSupport FileFormat": the list's code with its help string.
std::string ErrorText(int code);
// What a list code says of a file, in words.
std::string ListReason(int code);
// "norvikel-tool: FILE: reason. (error CODE TEXT)" on standard error, with
// `part` (a page) after the file when not empty; `reason` in place of the
// code's own when not empty.
void Refuse(const std::string& location, int code, const std::string& part = std::string(),
            const std::string& reason = std::string());

} // namespace norvikeltool
