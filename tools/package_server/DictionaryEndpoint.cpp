/*
 * Signed POST requests are checked against the token of the environment that owns their path, then
 * answered from the DictionaryStore and recorded there. The /__control/dictionary/ routes change
 * or read that same store, so a new answer or token counts from the next request on. The service
 * paths, in contrast, are read once in Register, so a profile has to be loaded into the store
 * before that call.
 */
#include "tools/package_server/DictionaryEndpoint.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "tools/package_server/SignatureCheck.h"

namespace telvane {

namespace {

// Finds the environment by path, verifies the signature with its token, and only then looks for an
// answer document. The three outcomes past the lookup (403, 200, 404) all end in one record; a
// path without an environment returns early and leaves none.
void Answer(DictionaryStore& store, const httplib::Request& req, httplib::Response& res) {
  const std::optional<DictionaryStore::Environment> environment = store.Find(req.path);
  if (!environment) {
    res.status = 404;
    return;
  }
  DictionaryStore::Record record;
  record.environment = environment->name;
  record.path = req.path;
  record.content_type = req.get_header_value("Content-Type");
  record.body = req.body;
  SignatureFields fields;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (!VerifySignature(req, environment->token, now, DictionaryEndpoint::kMaxSkewSeconds,
                       &fields)) {
    // VerifySignature refused the request, so the header is parsed separately to record what the
    // client claimed. These values are unverified, and both stay empty when the header cannot be
    // parsed.
    if (std::optional<SignatureFields> parsed =
            ParseSignatureHeader(req.get_header_value(kSignatureHeader))) {
      record.version = parsed->version;
      record.app_name = parsed->app_name;
    }
    res.status = 403;
    res.set_content("signature refused\n", "text/plain");
  } else if (const std::optional<std::string> answer = store.Answer()) {
    record.version = fields.version;
    record.app_name = fields.app_name;
    res.status = 200;
    res.set_content(*answer, "application/json");
  } else {
    record.version = fields.version;
    record.app_name = fields.app_name;
    res.status = 404;
    res.set_content("no dictionary configured\n", "text/plain");
  }
  // Taken after the branches so that the record holds the final status. Add runs before the
  // handler returns, and httplib writes the response after that, so a client that has its answer
  // finds the request in the list.
  record.status = res.status;
  store.Add(std::move(record));
}

}  // namespace

void DictionaryEndpoint::Register(httplib::Server& server) {
  DictionaryStore& store = context_.dictionary();
  // Routes are fixed when the server starts; both environments' paths come from the store.
  std::vector<std::string> registered;
  for (const DictionaryStore::Environment& environment : store.Environments()) {
    // An empty path means that this environment has no place to answer at, so it gets no route.
    if (environment.path.empty()) continue;
    // Two environments with the same path share one route. Answer calls Find for each request, and
    // Find decides which of them applies.
    if (std::find(registered.begin(), registered.end(), environment.path) != registered.end())
      continue;
    registered.push_back(environment.path);
    // httplib reads a route as a pattern, so the literal path goes through RoutePattern first.
    server.Post(
        ServiceEnvironments::RoutePattern(environment.path),
        [&store](const httplib::Request& req, httplib::Response& res) { Answer(store, req, res); });
  }

  server.Post("/__control/dictionary/answer",
              [&store](const httplib::Request& req, httplib::Response& res) {
                store.SetAnswer(req.body);
                res.set_content("{}\n", "application/json");
              });
  server.Post("/__control/dictionary/tokens",
              [&store](const httplib::Request& req, httplib::Response& res) {
                std::string error;
                if (store.SetTokens(req.body, error)) {
                  res.set_content("{}\n", "application/json");
                } else {
                  res.status = 400;
                  res.set_content(error + "\n", "text/plain");
                }
              });
  server.Post("/__control/dictionary/reset",
              [&store](const httplib::Request&, httplib::Response& res) {
                // Drops the records only; the configured answer and the tokens stay in force.
                store.ClearRecords();
                res.set_content("{}\n", "application/json");
              });
  server.Get("/__control/dictionary/requests",
             [&store](const httplib::Request&, httplib::Response& res) {
               Json::Value list(Json::arrayValue);
               for (const DictionaryStore::Record& record : store.Records()) {
                 Json::Value item(Json::objectValue);
                 item["environment"] = record.environment;
                 item["path"] = record.path;
                 item["status"] = record.status;
                 item["content_type"] = record.content_type;
                 item["body"] = record.body;
                 item["version"] = record.version;
                 item["app_name"] = record.app_name;
                 list.append(item);
               }
               Json::StreamWriterBuilder writer;
               writer["indentation"] = "";
               res.set_content(Json::writeString(writer, list) + "\n", "application/json");
             });
}

}  // namespace telvane
