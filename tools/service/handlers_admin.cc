// /admin: what tests read back (stored reports, edition requests, requests received) and the
// faults and edition they set while the service runs.
#include <vector>

#include "json_text.h"
#include "service_state.h"

namespace {

// Every admin error is answered with HTTP 400 and {"code":1,"msg":message}.
void AdminError(httplib::Response& response, const std::string& message) {
  Json::Value answer(Json::objectValue);
  answer["code"] = 1;
  answer["msg"] = message;
  AnswerJson(response, answer, 400);
}

void AdminOk(httplib::Response& response) {
  Json::Value answer(Json::objectValue);
  answer["code"] = 0;
  answer["msg"] = "ok";
  AnswerJson(response, answer);
}

// Accepts one fault object or an array of them. Every entry is validated before any is added, so
// [{"path":"/a"},{"path":""}] adds nothing and reports the error.
void AddFaults(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
  Json::Value value;
  std::string error;
  if (!ParseJsonStrict(request.body, value, error)) return AdminError(response, error);
  std::vector<Fault> faults;
  Json::Value list = value;
  if (!value.isArray()) {
    list = Json::Value(Json::arrayValue);
    list.append(value);
  }
  for (const Json::Value& entry : list) {
    Fault fault;
    if (!FaultFromJson(entry, fault, error)) return AdminError(response, error);
    faults.push_back(std::move(fault));
  }
  for (Fault& fault : faults) state.faults.Add(std::move(fault));
  AdminOk(response);
}

void SetEdition(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
  Json::Value value;
  std::string error;
  Edition edition;
  // On a parse or validation error, the current edition is kept.
  if (!ParseJsonStrict(request.body, value, error) || !EditionFromJson(value, edition, error)) {
    return AdminError(response, error);
  }
  state.SetEdition(edition);
  AdminOk(response);
}

}  // namespace

void RegisterAdminHandlers(httplib::Server& server, ServiceState& state) {
  server.Get("/admin/reports", [&state](const httplib::Request&, httplib::Response& response) {
    AnswerJson(response, state.store.Reports());
  });
  server.Get("/admin/editions", [&state](const httplib::Request&, httplib::Response& response) {
    AnswerJson(response, state.store.EditionRequests());
  });
  server.Get("/admin/requests", [&state](const httplib::Request&, httplib::Response& response) {
    AnswerJson(response, state.requests.List());
  });
  // Reads the atomic byte counter once, so the answer is a single point-in-time value.
  server.Get("/admin/stats", [&state](const httplib::Request&, httplib::Response& response) {
    Json::Value stats(Json::objectValue);
    stats["fileBytesSent"] = Json::UInt64(state.fileBytesSent.load());
    AnswerJson(response, stats);
  });
  server.Get("/admin/faults", [&state](const httplib::Request&, httplib::Response& response) {
    AnswerJson(response, state.faults.List());
  });
  server.Post("/admin/faults",
              [&state](const httplib::Request& request, httplib::Response& response) {
                AddFaults(state, request, response);
              });
  // Removes every fault, including those with a count of 0 that would otherwise last forever.
  server.Delete("/admin/faults", [&state](const httplib::Request&, httplib::Response& response) {
    state.faults.Clear();
    AdminOk(response);
  });
  server.Post("/admin/edition",
              [&state](const httplib::Request& request, httplib::Response& response) {
                SetEdition(state, request, response);
              });

  // Every other request is remembered before it is routed, so that it shows even when no
  // route takes it.
  server.set_pre_routing_handler([&state](const httplib::Request& request, httplib::Response&) {
    // Paths under /admin/ are not recorded, so reading back the requests does not add to them.
    // Headers are kept as [name, value] pairs, so repeated headers all appear.
    if (request.path.rfind("/admin/", 0) != 0) {
      Json::Value entry(Json::objectValue);
      entry["receivedAt"] = NowUtcText();
      entry["method"] = request.method;
      entry["path"] = request.path;
      entry["target"] = request.target;
      Json::Value headers(Json::arrayValue);
      for (const auto& [name, value] : request.headers) {
        Json::Value pair(Json::arrayValue);
        pair.append(name);
        pair.append(value);
        headers.append(pair);
      }
      entry["headers"] = headers;
      state.requests.Add(std::move(entry));
    }
    // Unhandled lets routing go on to the registered handlers or to a not-found answer.
    return httplib::Server::HandlerResponse::Unhandled;
  });
}
