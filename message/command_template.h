// The command-line templates of the outside viewer and editor
// (ViewAppCmdLine, EditAppCmdLine) made into program arguments. No shell
// ever sees them: a file name with spaces or quotes stays one argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <text/strings.h>

namespace derur {

// The template is split at blanks into arguments, double quotes grouping
// (an unterminated quote runs to the end); then inside each argument "%1"
// becomes the file path, "%%" one "%", "%" with any other character
// nothing, and a "%" at the argument's end nothing. An unquoted argument
// that comes out empty is dropped. A template that yields no argument gives
// the path alone. Arguments are UTF-8; the path is passed through as it is.
std::vector<std::string> ExpandCommandTemplate(WView templ, std::string_view filePath);

}  // namespace derur
