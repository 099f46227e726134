// PropertiesNode: the property set of one analytics event, filled by the caller and merged by the
// kit into the event's preset properties. Copyable like any TDJSONObject.
#pragma once

#include "telemetry/TDJSONObject.h"

namespace thinkingdata {

class PropertiesNode : public utils::TDJSONObject {};

}  // namespace thinkingdata
