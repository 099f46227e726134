/*
 * Both routes share one stateless function that builds its JSON answer from the request alone.
 */
#include "tools/package_server/EchoEndpoint.h"

#include <httplib.h>
#include <json/json.h>

#include <cctype>

namespace telvane {

namespace {

void Echo(const httplib::Request& req, httplib::Response& res) {
  Json::Value root(Json::objectValue);
  root["method"] = req.method;
  root["path"] = req.path;
  root["body"] = req.body;
  Json::Value& headers = root["headers"] = Json::Value(Json::objectValue);
  for (const auto& [name, value] : req.headers) {
    std::string key = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Repeated headers are joined the way HTTP allows.
    headers[key] = headers.isMember(key) ? headers[key].asString() + ", " + value : value;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  res.set_content(Json::writeString(writer, root) + "\n", "application/json");
}

}  // namespace

void EchoEndpoint::Register(httplib::Server& server) {
  server.Get("/__echo", Echo);
  server.Post("/__echo", Echo);
}

}  // namespace telvane
