#include "telemetry/Base64.h"

#include "platform/Base64Block.h"

namespace telvane {

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  EncodeBase64Block(bytes, text);  // an encoding failure leaves the text empty
  return text;
}

}  // namespace telvane
