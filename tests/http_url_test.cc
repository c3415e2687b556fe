// URL splitting, header text and request preparation of the HTTP client.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "utils/http/http_internal.h"

namespace {

// One row per URL: the fields HttpParseUrl is expected to fill, and in base the prefix
// HttpPrepareInfo is expected to return, which is the scheme, host and port without the path.
struct UrlCase {
  const char* url;
  bool isHttps;
  const char* scheme;
  const char* host;
  const char* port;
  const char* path;
  const char* base;
};

TEST(HttpUrl, SplitsAsTheServiceAddressesNeed) {
  const UrlCase cases[] = {
      {"https://host/browser/x", true, "https", "host", "", "/browser/x", "https://host"},
      // Without "?" the port is not split off: the host keeps it and the base still has it.
      {"https://host:443/browser/x", true, "https", "host:443", "", "/browser/x",
       "https://host:443"},
      {"http://host:90/p?a=1", false, "http", "host", "90", "/p?a=1", "http://host:90"},
      {"http://host", false, "http", "host", "", "/", "http://host"},
      {"http://host/", false, "http", "host", "", "/", "http://host"},
      // The scheme is the URL's own text; the https test ignores case.
      {"HTTPS://Host/x", true, "HTTPS", "Host", "", "/x", "HTTPS://Host"},
      {"host/x", false, "http", "host", "", "/x", "http://host"},
      {"https-less.example/x", true, "https", "https-less.example", "", "/x",
       "https://https-less.example"},
      // ":" before "?" but no "/" after the port: the port is dropped with the rest.
      {"http://host:90?x=1", false, "http", "host", "", "/", "http://host"},
      // ":" only after "?": the host runs up to the first "/".
      {"http://host?a=b:c/d", false, "http", "host?a=b:c", "", "/d", "http://host?a=b:c"},
      {"https://h:8443/a:b?c", true, "https", "h", "8443", "/a:b?c", "https://h:8443"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    HttpUrl parts;
    ASSERT_EQ(Utils::HttpParseUrl(c.url, parts), 0);
    EXPECT_EQ(parts.isHttps, c.isHttps);
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);

    // Starts as the opposite of the expected answer, so the check below proves HttpPrepareInfo
    // writes isHttps rather than leaving it as it was.
    bool isHttps = !c.isHttps;
    std::string base, path, contentType;
    httplib::Headers headers;
    ASSERT_EQ(Utils::HttpPrepareInfo(c.url, "", isHttps, base, path, contentType, headers), 0);
    EXPECT_EQ(isHttps, c.isHttps);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(path, c.path);
  }
}

// The outputs are filled beforehand so that any write by the rejected call would show.
TEST(HttpUrl, EmptyUrlIs1000AndLeavesOutputsAlone) {
  HttpUrl parts;
  parts.host = "kept";
  parts.path = "/kept";
  EXPECT_EQ(Utils::HttpParseUrl("", parts), HTTP_ERROR_URL_NULL);
  EXPECT_EQ(parts.host, "kept");
  EXPECT_EQ(parts.path, "/kept");

  bool isHttps = true;
  std::string base = "b", path = "p", contentType = "c";
  httplib::Headers headers;
  EXPECT_EQ(
      Utils::HttpPrepareInfo("", "Content-Type: x", isHttps, base, path, contentType, headers),
      HTTP_ERROR_URL_NULL);
  // Content-Type stays "c" although the header text carries one in exact case, so an empty URL is
  // rejected before the headers are parsed.
  EXPECT_EQ(contentType, "c");
  EXPECT_EQ(base, "b");
}

// HttpAddHeader puts CR LF before each header, even when it starts from empty text, so the built
// text opens with an empty line that the parser must skip.
TEST(HttpHeaders, TextBuiltFromEmptyStartKeepsLeadingBlanks) {
  std::string text = Utils::HttpAddHeader("", "User-Agent: Velkora");
  text = Utils::HttpAddHeader(text, "Content-Type: application/json");
  EXPECT_EQ(text, "\r\nUser-Agent: Velkora\r\nContent-Type: application/json");

  // The "stale" entry is missing from the expected map, so parsing replaces the map's contents
  // instead of adding to them.
  HttpHeaderMap map{{"stale", "x"}};
  EXPECT_EQ(Utils::HttpParaseHeader(text, map), 0);
  EXPECT_EQ(map,
            (HttpHeaderMap{{"Content-Type", " application/json"}, {"User-Agent", " Velkora"}}));

  bool isHttps = false;
  std::string base, path, contentType;
  httplib::Headers headers;
  ASSERT_EQ(Utils::HttpPrepareInfo("http://h/x", text, isHttps, base, path, contentType, headers),
            0);
  // The value keeps the blank after the colon. Two headers come out, so Content-Type is passed on
  // as a header as well as being returned on its own.
  EXPECT_EQ(contentType, " application/json");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.find("User-Agent")->second, " Velkora");
}

// Lines split only at CR LF, and each line splits at its first colon. Lines without a colon are
// dropped, and a later line with the same name overwrites an earlier one. For example,
// "Host:h:8080" gives name "Host" and value "h:8080".
TEST(HttpHeaders, ParsingRules) {
  struct Case {
    const char* text;
    HttpHeaderMap expected;
  };
  const Case cases[] = {
      {"", {}},
      {"no colon\r\n\r\nA: 1", {{"A", " 1"}}},
      {"A:1\r\nA:2", {{"A", "2"}}},              // a repeated name keeps its last value
      {"A:1\r\na:2", {{"A", "1"}, {"a", "2"}}},  // names compare byte by byte
      {"Host:h:8080", {{"Host", "h:8080"}}},     // the value keeps later colons
      {"X: a\nY: b", {{"X", " a\nY: b"}}},       // only CR LF separates lines
      {":empty name", {{"", "empty name"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HttpHeaderMap map;
    // The return value is not checked here; only the resulting map is.
    Utils::HttpParaseHeader(c.text, map);
    EXPECT_EQ(map, c.expected);
  }
}

// Only "Content-Type" in exactly that case fills contentType, but the lower-case line is still
// passed on as the one header.
TEST(HttpHeaders, ContentTypeOnlyInExactCase) {
  bool isHttps = false;
  std::string base, path, contentType = "unchanged";
  httplib::Headers headers;
  ASSERT_EQ(Utils::HttpPrepareInfo("http://h/", "content-type: text/plain", isHttps, base, path,
                                   contentType, headers),
            0);
  EXPECT_EQ(contentType, "unchanged");
  EXPECT_EQ(headers.size(), 1u);
}

// httplib::Headers is an ordered multimap, so iteration starts at "A" even though "A" was given
// second.
TEST(HttpHeaders, SetHeaderCopiesEveryEntryInOrder) {
  const httplib::Headers headers = Utils::SetHeader({{"B", "2"}, {"A", "1"}});
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.begin()->first, "A");
  EXPECT_EQ(headers.find("B")->second, "2");
}

// Create returns null for a scheme other than http or https in any case, for a missing scheme, and
// for a port that is not a number, is out of range or is empty. Before any request, VerifyResult
// is -1 on plain http and 0 on https.
TEST(HttpClient, ReadsTheBaseAsTheLibraryDoes) {
  struct Case {
    const char* base;
    bool created;
    long verifyResult;  // before any request
  };
  const Case cases[] = {
      {"http://127.0.0.1", true, -1},  // plain http: no verification at all
      {"http://host:8080", true, -1},
      {"HTTP://host", true, -1},
      {"https://host", true, 0},
      {"HTTPS://host:443", true, 0},
      {"https://[::1]:8443", true, 0},
      {"ftp://host", false, 0},
      {"host", false, 0},
      {"http://host:abc", false, 0},
      {"http://host:70000", false, 0},
      {"http://host:", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const auto client = http_internal::HttpClient::Create(c.base, {});
    ASSERT_EQ(client != nullptr, c.created);
    if (client) {
      EXPECT_EQ(client->VerifyResult(), c.verifyResult);
    }
  }
  // HostOfBase drops the scheme, the port, the brackets of an IPv6 literal, and anything from "?"
  // or "#" on.
  EXPECT_EQ(http_internal::HostOfBase("https://[::1]:8443"), "::1");
  EXPECT_EQ(http_internal::HostOfBase("https://host:443"), "host");
  EXPECT_EQ(http_internal::HostOfBase("http://host?q#f"), "host");
}

// HttpPrepareInfo logs its own name first, then the name of each helper in the order it calls
// them: URL, header text, header list.
TEST(HttpLogging, EveryStepLogsItsName) {
  testing_support::LogCapture log;
  bool isHttps = false;
  std::string base, path, contentType;
  httplib::Headers headers;
  Utils::HttpPrepareInfo("http://h/x", "A: 1", isHttps, base, path, contentType, headers);
  const std::vector<std::string> expected = {
      "INFO:Utils::HttpPrepareInfo", "INFO:Utils::HttpParseUrl", "INFO:Utils::HttpParaseHeader",
      "INFO:Utils::SetHeader"};
  EXPECT_EQ(log.Messages(), expected);
}

}  // namespace
