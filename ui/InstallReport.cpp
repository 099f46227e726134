#include "ui/InstallReport.h"

#include <json/value.h>
#include <json/writer.h>

#include "platform/ScrambledLiteral.h"

namespace telvane {

std::string InstallReportBody(const std::string& appName, const std::string& machineAddress) {
  Json::Value data(Json::objectValue);
  data[TV_TEXT("appName").str()] = appName;
  data[TV_TEXT("mac").str()] = machineAddress;
  Json::Value root(Json::objectValue);
  root[TV_TEXT("install").str()] = 1;
  root[TV_TEXT("data").str()] = data;
  // The styled writer (three-blank indentation, right margin 74) is the report's agreed layout;
  // jsoncpp marks it deprecated in favour of a builder with another layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(root);
#pragma GCC diagnostic pop
}

}  // namespace telvane
