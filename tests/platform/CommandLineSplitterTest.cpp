// Splitting a whole command line into program arguments by the Windows rules: the program path,
// blanks, quoted parts, backslashes before quotes, doubled quotes and empty arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandLineSplitter.h"

namespace telvane {
namespace {

// One command line and the full list expected from it; args[0] is the program path, which follows
// simpler quoting rules than the arguments after it.
struct SplitCase {
  const char* what;
  std::wstring line;
  std::vector<std::wstring> args;
};

// In the program path a backslash never escapes a quote, while in later arguments the count of
// backslashes before a quote decides. Four and a quote, a\\\\"b c", give two backslashes and open
// a quoted part, so the blank stays; three, a\\\"b c, give one backslash and a literal quote, so
// the blank splits. Inside a quoted part a doubled quote yields one quote and also closes the
// part: "a""b c" becomes a"b and c. With four quotes the last one opens a new part, which keeps
// the blank before x.
TEST(CommandLineSplitterTest, SplitsByTheWindowsRules) {
  const SplitCase cases[] = {
      {"empty line: one empty program entry", L"", {L""}},
      {"program alone", L"setup.exe", {L"setup.exe"}},
      {"blanks and tabs separate, trailing blanks add nothing",
       L"setup.exe\t a \t b  ",
       {L"setup.exe", L"a", L"b"}},
      {"leading blank: empty program path", L" -slient", {L"", L"-slient"}},
      {"quoted program path with a blank",
       L"\"C:\\Program Files\\setup.exe\" -noshortcut",
       {L"C:\\Program Files\\setup.exe", L"-noshortcut"}},
      {"program path: a backslash before a quote is plain",
       L"C:\\dir\\\"x y",
       {L"C:\\dir\\\"x", L"y"}},
      {"quoted program path ending in a backslash", L"\"C:\\dir\\\" a", {L"C:\\dir\\", L"a"}},
      {"text right after a quoted program path is the next argument",
       L"\"a\"b c",
       {L"a", L"b", L"c"}},
      {"quoted part keeps blanks", L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {"quoted parts inside an argument", L"p a\"b c\"d", {L"p", L"ab cd"}},
      {"backslashes not before a quote are literal", L"p a\\\\b c\\", {L"p", L"a\\\\b", L"c\\"}},
      {"2n backslashes and a quote: n backslashes, the quote toggles",
       L"p a\\\\\\\\\"b c\"",
       {L"p", L"a\\\\b c"}},
      {"one backslash and a quote: a literal quote", L"p a\\\"b", {L"p", L"a\"b"}},
      {"2n+1 backslashes and a quote: n backslashes and a literal quote",
       L"p a\\\\\\\"b c",
       {L"p", L"a\\\"b", L"c"}},
      {"escaped quote inside a quoted part", L"p \"a\\\"b c\"", {L"p", L"a\"b c"}},
      {"empty arguments", L"p \"\" \"\"", {L"p", L"", L""}},
      {"doubled quote inside a quoted part", L"p \"a\"\"b\"", {L"p", L"a\"b"}},
      {"doubled quote ends the quoted part", L"p \"a\"\"b c\"", {L"p", L"a\"b", L"c"}},
      {"three quotes: one literal quote", L"p \"\"\" x", {L"p", L"\"", L"x"}},
      {"four quotes: a literal quote and an open quoted part", L"p \"\"\"\" x", {L"p", L"\" x"}},
      {"unterminated quoted part runs to the end", L"p \"open arg", {L"p", L"open arg"}},
      {"text beyond ASCII", L"p \x4E2D\x6587 \"x y\"", {L"p", L"\x4E2D\x6587", L"x y"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole vectors are compared, so a missing empty argument or an extra one from trailing blanks
    // fails as surely as wrong text.
    EXPECT_EQ(SplitCommandLine(c.line), c.args);
  }
}

}  // namespace
}  // namespace telvane
