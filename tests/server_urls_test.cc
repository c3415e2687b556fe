/*
 * Checks how InitServerUrls turns a command line into Services::ReleaseMode and the parallel
 * ReportUrls and EditionUrls lists, one report and one getEdition address per base. The same
 * globals are reused case after case, so the size checks also show that each call replaces the
 * earlier lists instead of adding to them.
 */
#include <gtest/gtest.h>

#include "services/services.h"

namespace {

TEST(InitServerUrls, ChoosesReleaseOrTestServersFromTheArguments) {
  const std::string release = std::string("https://") + VELKORA_RELEASE_HOST;
  const std::string alternate = std::string("https://") + VELKORA_ALTERNATE_HOST + ":443";
  const std::string test = std::string("http://") + VELKORA_TEST_HOST + ":90";
  struct Case {
    std::vector<std::string> args;
    bool releaseMode;
    std::vector<std::string> bases;
  };
  // "--test" counts only when spelled exactly and given first; later arguments beginning with
  // "http" become bases in order, and when there are none the test host on port 90 is used.
  const Case cases[] = {
      {{}, true, {release, alternate}},
      {{"--test"}, false, {test}},
      {{"--test", "http://127.0.0.1:8080"}, false, {"http://127.0.0.1:8080"}},
      {{"--test", "test", "https://a:1", "ftp://b", "httpx"}, false, {"https://a:1", "httpx"}},
      {{"--test", "test"}, false, {test}},
      {{"http://127.0.0.1:8080", "--test"}, true, {release, alternate}},
      {{"--TEST"}, true, {release, alternate}},
      {{"--test", "http://h:1/"}, false, {"http://h:1/"}},  // used as given: doubled "/"
  };
  for (const Case& c : cases) {
    InitServerUrls(c.args);
    EXPECT_EQ(Services::ReleaseMode, c.releaseMode);
    ASSERT_EQ(Services::ReportUrls.size(), c.bases.size());
    ASSERT_EQ(Services::EditionUrls.size(), c.bases.size());
    for (size_t i = 0; i < c.bases.size(); ++i) {
      EXPECT_EQ(Services::ReportUrls[i], c.bases[i] + "/browser/c/boostrap/report");
      EXPECT_EQ(Services::EditionUrls[i], c.bases[i] + "/browser/c/boostrap/getEdition");
    }
  }
  InitServerUrls({"--test", "http://h:1/"});
  EXPECT_EQ(Services::ReportUrls[0], "http://h:1//browser/c/boostrap/report");
}

}  // namespace
