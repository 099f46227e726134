// MoveIntoPlace: puts the file at `from` in place of `to` in one step. An existing file at `to` is
// replaced atomically, so there is never a moment without a file there, and a failed move leaves
// the old file as it was. Returns false (and leaves both names alone) when the move fails.
#pragma once

#include <string>

namespace telvane {

bool MoveIntoPlace(const std::string& from, const std::string& to);

}  // namespace telvane
