// CommandLineSplitter: splits a whole command line into program arguments by the rules Windows
// uses for them (as CommandLineToArgvW does), so the Windows layer can read the process's own
// command line; on Linux the process gets its arguments already split.
//
// - The program path (first entry) runs to the first blank (space or tab), or, when the line
//   starts with a double quote, to the next double quote; backslashes are plain characters there.
// - Later arguments are separated by blanks outside quoted parts. A double quote starts or ends a
//   quoted part; inside a quoted part "" gives one literal quote and ends the quoted part.
// - 2n backslashes before a double quote give n backslashes and the quote acts as above; 2n+1
//   backslashes before a double quote give n backslashes and a literal quote. Backslashes not
//   followed by a double quote are literal.
// - Any argument that starts, even "" alone, yields an entry, so "" gives an empty argument.
// - An empty command line gives one empty program entry (Windows puts the module path there; the
//   caller that needs it fills it in).
#pragma once

#include <string>
#include <vector>

namespace telvane {

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

}  // namespace telvane
