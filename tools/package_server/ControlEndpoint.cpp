/*
 * Five handlers under /__control/ let a client change or read the shared ServerContext while the
 * server answers other requests. The POST handlers act on the fault plan, the request log and the
 * bandwidth limit, and the GET handlers turn the current figures into one line of JSON. Input that
 * fails its check gets status 400 with a plain text reason and leaves the state as it was.
 */
#include "tools/package_server/ControlEndpoint.h"

#include <httplib.h>
#include <json/json.h>

#include "platform/BoundedJson.h"

namespace telvane {

void ControlEndpoint::Register(httplib::Server& server) {
  server.Post("/__control/faults", [this](const httplib::Request& req, httplib::Response& res) {
    std::string error;
    if (context_.faults().Load(req.body, error)) {
      // Comes after Load, which has by then raised the plan's generation. That number tells a
      // stalled answer that its fault belongs to an older plan and that it may go on.
      context_.ReleaseStalls();
      res.set_content("{}\n", "application/json");
    } else {
      res.status = 400;
      res.set_content(error + "\n", "text/plain");
    }
  });
  server.Post("/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
    // Cleared before the stalls are released, for the same reason as after a load: Clear raises
    // the generation that stalled answers are compared with.
    context_.faults().Clear();
    context_.ReleaseStalls();
    context_.log().Clear();
    context_.bandwidth().RestoreStartRate();
    context_.bandwidth().ResetCounters();
    res.set_content("{}\n", "application/json");
  });
  server.Post("/__control/bandwidth", [this](const httplib::Request& req, httplib::Response& res) {
    Json::Value root;
    // The order of the tests matters: JsonCpp allows lookup by key on an object or null only, so
    // isObject() must come first. A missing member reads as null and fails isInt64(), as does 1.5,
    // while 0 passes.
    const bool valid = ParseBoundedJson(req.body, root, JsonMode::kLenient) && root.isObject() &&
                       root["bytes_per_second"].isInt64() &&
                       root["bytes_per_second"].asInt64() >= 0;
    if (!valid) {
      res.status = 400;
      res.set_content("expected {\"bytes_per_second\": a non-negative integer}\n", "text/plain");
      return;
    }
    context_.bandwidth().SetRate(root["bytes_per_second"].asInt64());
    res.set_content("{}\n", "application/json");
  });
  server.Get("/__control/bandwidth", [this](const httplib::Request&, httplib::Response& res) {
    Json::Value root(Json::objectValue);
    root["bytes_per_second"] = static_cast<Json::Int64>(context_.bandwidth().rate());
    root["bytes_sent"] = static_cast<Json::Int64>(context_.bandwidth().bytes_sent());
    root["pieces_delayed"] = static_cast<Json::Int64>(context_.bandwidth().pieces_delayed());
    Json::StreamWriterBuilder writer;
    // An empty indentation makes JsonCpp write the document on a single line; the newline is added
    // by hand.
    writer["indentation"] = "";
    res.set_content(Json::writeString(writer, root) + "\n", "application/json");
  });
  server.Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
    Json::Value root(Json::objectValue);
    root["max_active"] = context_.log().MaxActive();
    // A reference to the array inside root, so the entries appended below land in the answer
    // without a second copy.
    Json::Value& list = root["requests"] = Json::Value(Json::arrayValue);
    for (const RequestLog::Entry& entry : context_.log().Entries()) {
      Json::Value item(Json::objectValue);
      item["method"] = entry.method;
      item["path"] = entry.path;
      item["range"] = entry.range;
      item["connection"] = entry.connection;
      item["status"] = entry.status;
      item["start_ms"] = static_cast<Json::Int64>(entry.start_ms);
      item["end_ms"] = static_cast<Json::Int64>(entry.end_ms);
      item["bytes"] = static_cast<Json::Int64>(entry.bytes);
      list.append(item);
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    res.set_content(Json::writeString(writer, root) + "\n", "application/json");
  });
}

}  // namespace telvane
