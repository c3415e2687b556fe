// The installer's two requests: the statistics report and the edition request.
#include "json_text.h"
#include "service_state.h"

namespace {

constexpr char kReportPath[] = "/browser/c/boostrap/report";
constexpr char kEditionPath[] = "/browser/c/boostrap/getEdition";

// Refusal codes of the envelope.
constexpr int kNotJson = 1;
constexpr int kBadMember = 2;
constexpr int kNotStored = 3;
// Only the edition handler sends this code, when GetEdition yields nothing; codes 1 to 3 are
// shared, and 0 is reserved for Accept.
constexpr int kNoEdition = 4;

// The envelope's code carries the reason for refusal; the message is free text for a person
// reading the response.
void Refuse(httplib::Response& response, int code, const std::string& message) {
  Json::Value envelope(Json::objectValue);
  envelope["code"] = code;
  envelope["msg"] = message;
  AnswerJson(response, envelope);
}

void Accept(httplib::Response& response) {
  Json::Value envelope(Json::objectValue);
  envelope["code"] = 0;
  envelope["msg"] = "ok";
  AnswerJson(response, envelope);
}

// The members the installer sends, by type. Others are kept as they come.
bool CheckReportMembers(const Json::Value& report, std::string& problem) {
  static const char* const kStrings[] = {
      "biosId",  "browserVersion", "channel",  "coreVer", "cpuId",
      "diskId",  "errLog",         "exeName",  "ins",     "installPath",
      "macAddr", "mainboardId",    "memoryId", "os",      "type",
      "uuid",    "version"};
  static const char* const kIntegers[] = {"doWorkTotalTime", "downloadVersionTime",
                                          "excuteVersionTime", "statusCode"};
  // Presence of uuid and type is checked first, so the later read of "type" always finds a member;
  // a present but non-string type is then caught by the string loop before the value comparison.
  for (const char* name : {"uuid", "type"}) {
    if (!report.isMember(name)) {
      problem = std::string("The report has no \"") + name + "\"";
      return false;
    }
  }
  for (const char* name : kStrings) {
    if (report.isMember(name) && !report[name].isString()) {
      problem = std::string("\"") + name + "\" must be a string";
      return false;
    }
  }
  for (const char* name : kIntegers) {
    // Absent members pass, but a null value or a quoted number such as "12" is refused here.
    if (report.isMember(name) && !report[name].isInt64()) {
      problem = std::string("\"") + name + "\" must be an integer";
      return false;
    }
  }
  // By now "type" is known to be a string, so asString returns it as sent; "2" or "01" is refused
  // while "0" and "1" pass.
  const std::string type = report["type"].asString();
  if (type != "0" && type != "1") {
    problem = "\"type\" must be \"0\" or \"1\"";
    return false;
  }
  return true;
}

// Parses the body as a JSON object; refuses the request otherwise.
bool ParseObject(const httplib::Request& request, httplib::Response& response, Json::Value& value) {
  std::string error;
  // The parser's own message is dropped; the client only learns code 1.
  if (!ParseJsonStrict(request.body, value, error)) {
    Refuse(response, kNotJson, "The request is not valid JSON");
    return false;
  }
  if (!value.isObject()) {
    Refuse(response, kNotJson, "The request is not a JSON object");
    return false;
  }
  return true;
}

void HandleReport(ServiceState& state, const httplib::Request& request, httplib::Response& response,
                  const Fault* fault) {
  Json::Value report;
  std::string problem;
  // When parsing fails, ParseObject has already written the refusal, so the handler goes straight
  // to the fault step.
  if (ParseObject(request, response, report)) {
    if (!CheckReportMembers(report, problem)) {
      Refuse(response, kBadMember, problem);
    } else if (!state.store.AddReport(MetaOf(request), report, request.body, problem)) {
      Refuse(response, kNotStored, "The report could not be stored: " + problem);
    } else {
      Accept(response);
    }
  }
  // The fault is applied after the normal answer is built, so the request is still checked and
  // stored whatever the fault then does to the response.
  if (fault) AnswerWithFault(*fault, response);
}

void HandleEdition(ServiceState& state, const httplib::Request& request,
                   httplib::Response& response, const Fault* fault) {
  Json::Value query;
  std::string problem;
  if (ParseObject(request, response, query)) {
    // Storage is tried before the missing-edition check, so every well-formed edition request is
    // recorded; a storage failure is reported in preference to a missing edition.
    const std::optional<Edition> edition = state.GetEdition();
    if (!state.store.AddEditionRequest(MetaOf(request), request.body, problem)) {
      Refuse(response, kNotStored, "The request could not be stored: " + problem);
    } else if (!edition) {
      Refuse(response, kNoEdition, "No edition is configured");
    } else {
      AnswerJson(response, EditionAnswer(*edition, state.base));
    }
  }
  if (fault) AnswerWithFault(*fault, response);
}

}  // namespace

void RegisterApiHandlers(httplib::Server& server, ServiceState& state) {
  // The lambdas capture state by reference, so the ServiceState must outlive the server; each
  // handler receives a fault pointer that may be null.
  server.Post(kReportPath,
              WithFaults(state, [&state](const httplib::Request& request,
                                         httplib::Response& response, const Fault* fault) {
                HandleReport(state, request, response, fault);
              }));
  server.Post(kEditionPath,
              WithFaults(state, [&state](const httplib::Request& request,
                                         httplib::Response& response, const Fault* fault) {
                HandleEdition(state, request, response, fault);
              }));
}
