/*
 * Answers signed POST requests at a store's environment paths and records them, whether accepted
 * or refused. Register ties each path to Answer, which finds the environment, checks the signature
 * with that environment's token, fills in the response and adds a record. Control routes set the
 * answer and tokens, clear the records and return them as JSON. The handlers keep no state of
 * their own; everything goes through the store, so the HTTP and HTTPS servers share it.
 */
#include "tools/package_server/SignedServiceEndpoint.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "platform/AsciiCase.h"
#include "tools/package_server/SignatureCheck.h"

namespace telvane {

namespace {

// What the server itself adds to a request's headers (peer and local addresses).
bool IsServerAdded(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// The signature header with its sign replaced, so a recorded request cannot be replayed.
std::string HideSign(const std::string& value) {
  // Looks for the last ";s=", as ParseSignatureHeader does, so an app name containing ";s=" stays
  // whole. A value without that mark is kept as it is.
  const std::size_t at = value.rfind(";s=");
  return at == std::string::npos ? value : value.substr(0, at) + ";s=hidden";
}

std::map<std::string, std::string> RecordedHeaders(const httplib::Request& req) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, raw] : req.headers) {
    if (IsServerAdded(name)) continue;
    // Header names are case-insensitive in HTTP, so the sign must be hidden however the client
    // spelled the name.
    const std::string value = EqualsIgnoringAsciiCase(name, kSignatureHeader) ? HideSign(raw) : raw;
    std::string& kept = headers[name];
    // A header may occur more than once; values "1" and "2" under the same name are recorded as
    // "1, 2".
    kept = kept.empty() ? value : kept + ", " + value;
  }
  return headers;
}

void Answer(SignedServiceStore& store, const httplib::Request& req, httplib::Response& res) {
  // Looked up again for each request because routes stay as registered: a path the store no longer
  // knows gets 404 and leaves no record.
  const std::optional<SignedServiceStore::Environment> environment = store.Find(req.path);
  if (!environment) {
    res.status = 404;
    return;
  }
  SignedServiceStore::Record record;
  record.environment = environment->name;
  record.path = req.path;
  record.body = req.body;
  record.headers = RecordedHeaders(req);
  // Parsed apart from the check below, so a request refused for a wrong sign or time still shows
  // its version and app name. An absent header reads as empty text, does not parse and leaves both
  // fields empty.
  if (std::optional<SignatureFields> parsed =
          ParseSignatureHeader(req.get_header_value(kSignatureHeader))) {
    record.version = parsed->version;
    record.app_name = parsed->app_name;
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  record.accepted =
      VerifySignature(req, environment->token, now, SignedServiceEndpoint::kMaxSkewSeconds);
  if (record.accepted) {
    res.status = 200;
    res.set_content(store.Answer(), "application/json");
  } else {
    res.status = 403;
    res.set_content("signature refused\n", "text/plain");
  }
  record.status = res.status;
  // Added before the handler returns, and the response is sent after that, so a client that has
  // its answer can already find the request in the records.
  store.Add(std::move(record));
}

std::string RecordsJson(const std::vector<SignedServiceStore::Record>& records) {
  // The explicit array type makes an empty record list print as [] instead of null.
  Json::Value list(Json::arrayValue);
  for (const SignedServiceStore::Record& record : records) {
    Json::Value item(Json::objectValue);
    item["environment"] = record.environment;
    item["path"] = record.path;
    item["status"] = record.status;
    item["accepted"] = record.accepted;
    item["body"] = record.body;
    item["version"] = record.version;
    item["app_name"] = record.app_name;
    Json::Value headers(Json::objectValue);
    for (const auto& [name, value] : record.headers) headers[name] = value;
    item["headers"] = headers;
    list.append(item);
  }
  Json::Value root(Json::objectValue);
  root["requests"] = list;
  Json::StreamWriterBuilder writer;
  // Empty indentation puts the whole document on one line.
  writer["indentation"] = "";
  return Json::writeString(writer, root) + "\n";
}

}  // namespace

void SignedServiceEndpoint::Register(httplib::Server& server) {
  // The handlers capture this reference, not the module, so the store must live as long as the
  // server can run them.
  SignedServiceStore& store = store_;
  // Routes are fixed when the server starts; both environments' paths come from the store.
  std::vector<std::string> registered;
  for (const SignedServiceStore::Environment& environment : store.Environments()) {
    if (environment.path.empty()) continue;
    // Two environments may share a path; one route is enough, because Answer finds the environment
    // by path.
    if (std::find(registered.begin(), registered.end(), environment.path) != registered.end())
      continue;
    registered.push_back(environment.path);
    // The server reads route strings as regular expressions, so the literal path is escaped first.
    server.Post(
        ServiceEnvironments::RoutePattern(environment.path),
        [&store](const httplib::Request& req, httplib::Response& res) { Answer(store, req, res); });
  }

  // The store's name keeps the control routes of several stores apart: a store named "demo" gets
  // "/__control/demo/answer".
  const std::string control = "/__control/" + store.name() + "/";
  server.Post(control + "answer", [&store](const httplib::Request& req, httplib::Response& res) {
    store.SetAnswer(req.body);
    res.set_content("{}\n", "application/json");
  });
  server.Post(control + "tokens", [&store](const httplib::Request& req, httplib::Response& res) {
    std::string error;
    // The error text goes back to the caller with status 400, so a refused token document can be
    // told from an accepted one.
    if (store.SetTokens(req.body, error)) {
      res.set_content("{}\n", "application/json");
    } else {
      res.status = 400;
      res.set_content(error + "\n", "text/plain");
    }
  });
  server.Post(control + "reset", [&store](const httplib::Request&, httplib::Response& res) {
    store.ClearRecords();
    res.set_content("{}\n", "application/json");
  });
  server.Get(control + "requests", [&store](const httplib::Request&, httplib::Response& res) {
    res.set_content(RecordsJson(store.Records()), "application/json");
  });
}

}  // namespace telvane
