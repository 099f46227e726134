// SetupDictionary: asks the remote setup dictionary service whether the user agreement is accepted
// in advance for an application, and reads its answer. The main window forwards its
// FetchSetupDictionary / ParseSetupDictionary here with its test flag, application name and
// auto-agree flag. Both operations return false in every case (the window ignores the result);
// their only effect is setting autoAgree to true, which they never set back to false. Every
// failure is silent.
//
// FetchSetupDictionary POSTs "{}" to the dictionary endpoint of the chosen environment (the
// deployment profile's test or production URL and token, never mixed), signed with version
// "2023.03.23.01", application "vorta" and that environment's token, and parses the answer when
// the transfer completed (whatever its HTTP status). The transfer library must have been started
// (TransferLibrary::Init).
//
// ParseSetupDictionary reads {"code": 200, "data": [{"dictType", "dictName", "dictValue"}, ...]}
// (JSON read leniently: comments allowed). The first entry with type "setupconfig" and name
// "autoAgreeProtocol" ends the walk; autoAgree is set when its value contains the application
// name in double quotes (plain, case-sensitive search). Answers outside that form are handled
// safely:
//   - a text that is not JSON, or whose root is not an object: ignored;
//   - "code" counts only as a number whose integer part is 200 (a text "200" does not);
//   - "data" must be a non-empty array;
//   - an element that is not an object, or one whose "dictType", "dictName" or "dictValue" is
//     present with a type other than text (null counts as an empty text), is skipped as if it
//     were an entry of another kind: it neither matches nor ends the walk.
#pragma once

#include <string>

namespace telvane {

bool FetchSetupDictionary(bool testMode, const std::string& appName, bool& autoAgree);
bool ParseSetupDictionary(const std::string& answer, const std::string& appName, bool& autoAgree);

}  // namespace telvane
