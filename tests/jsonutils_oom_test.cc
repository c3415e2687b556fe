// Exhausted memory at every allocation of the JSON operations: whichever allocation fails, the
// operation returns a result code instead of letting std::bad_alloc out, and a success is a
// real success. This program replaces the global allocation functions so that the n-th
// allocation after arming throws, once.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/json/jsonutils.h"
#include "utils/string/stringconversion.h"

namespace {

// Number of allocations still allowed to succeed before the injected failure: -1 disarms, and 0
// makes the next allocation throw. For example, 2 lets two allocations through (2 to 1, then 1 to
// 0) and fails the third.
std::atomic<long> g_allocationsBeforeFailure{-1};  // -1: disarmed
// Set only when the armed failure actually fires, so a run can tell a completed operation from one
// that reached its failure point.
std::atomic<bool> g_failureInjected{false};

void* Allocate(std::size_t size) {
  const long left = g_allocationsBeforeFailure.load();
  // The failure fires once: the counter goes back to -1 before throwing, so the allocations made
  // while the bad_alloc is handled succeed.
  if (left == 0) {
    g_allocationsBeforeFailure = -1;
    g_failureInjected = true;
    throw std::bad_alloc();
  }
  if (left > 0) g_allocationsBeforeFailure = left - 1;
  // A zero-size request gets one byte so that operator new still returns a distinct non-null
  // pointer, as the language requires, whatever malloc(0) does.
  void* memory = std::malloc(size == 0 ? 1 : size);
  // Real exhaustion also throws, but it leaves g_failureInjected unset.
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// The nothrow forms turn the injected failure into nullptr. The failure still uses up the armed
// count and sets the flag.
void* AllocateNoThrow(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
// Every delete form calls std::free to match the malloc in Allocate; the sized and nothrow
// overloads ignore their extra argument.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using testing_support::LogCapture;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// The result of one armed run. threw means an exception escaped `call`, injected means the failure
// point was reached, and code keeps -1 when `call` threw.
struct Outcome {
  bool threw = false;
  bool injected = false;
  int code = -1;
};

// Runs `call` with the allocation number `failAt` (counted from 0) failing. Only `call` is
// armed; `reset` prepares its arguments beforehand.
template <typename Reset, typename Call>
Outcome RunFailingAt(long failAt, Reset reset, Call call) {
  Outcome outcome;
  // `reset` runs before arming, so its own allocations are neither counted nor failed.
  reset();
  g_failureInjected = false;
  g_allocationsBeforeFailure = failAt;
  try {
    outcome.code = call();
  } catch (...) {
    outcome.threw = true;
  }
  // Disarmed before returning, so the checks and gtest's assertions that follow allocate normally.
  g_allocationsBeforeFailure = -1;
  outcome.injected = g_failureInjected;
  return outcome;
}

// Calls `check` for every failure point of `call` until a run completes without one.
template <typename Reset, typename Call, typename Check>
void ForEachFailurePoint(Reset reset, Call call, Check check) {
  constexpr long kLimit = 100000;  // far above what one operation allocates
  long failAt = 0;
  for (; failAt < kLimit; ++failAt) {
    const Outcome outcome = RunFailingAt(failAt, reset, call);
    ASSERT_FALSE(outcome.threw) << "allocation " << failAt;
    // A run that never reaches its failure point made at most failAt allocations, so every point
    // is covered. If `call` allocates 3 times, failAt 0, 1 and 2 inject, and failAt 3 completes
    // and ends the loop.
    if (!outcome.injected) break;
    check(outcome.code, failAt);
  }
  ASSERT_LT(failAt, kLimit);
  // If failAt is still 0 here, the very first run completed without allocating anything.
  EXPECT_GT(failAt, 0) << "the operation allocated nothing, so nothing was tested";
}

// The value mixes plain and non-ASCII UTF-8 strings, a double that binary represents exactly
// (0.125), and a 20-element array, so that parsing and serialising allocate many times and still
// compare equal.
Json::Value SampleValue() {
  Json::Value value;
  value["exeName"] = "VelkoraSetup";
  value["os"] = "Debian GNU/Linux 12 (bookworm) 中文";
  value["ratio"] = 0.125;
  for (int i = 0; i < 20; ++i) value["list"].append(std::string(40, static_cast<char>('a' + i)));
  return value;
}

std::string SampleText() {
  std::string text;
  Utils::JsonStringify(SampleValue(), text);
  return text;
}

TEST(JsonOutOfMemory, ParseReturnsACodeAtEveryFailurePoint) {
  LogCapture log;
  const std::string text = SampleText();
  const Json::Value expected = SampleValue();
  Json::Value out;
  // `out` is cleared before each run so that a value left from an earlier run cannot pass for a
  // success.
  ForEachFailurePoint([&] { out = Json::Value(); }, [&] { return Utils::JsonParse(text, out); },
                      [&](int code, long failAt) {
                        if (code == JSON_OK) {
                          EXPECT_EQ(out, expected) << "allocation " << failAt;
                        } else {
                          EXPECT_EQ(code, JSON_ERROR_PARSE) << "allocation " << failAt;
                        }
                      });
}

TEST(JsonOutOfMemory, StringifyReturnsACodeAtEveryFailurePoint) {
  LogCapture log;
  const Json::Value value = SampleValue();
  const std::string expected = SampleText();
  std::string out;
  // `out` is pre-filled so that the failure branch can prove the text is emptied rather than left
  // as it was.
  ForEachFailurePoint([&] { out = "previous content"; },
                      [&] { return Utils::JsonStringify(value, out); },
                      [&](int code, long failAt) {
                        if (code == JSON_OK) {
                          EXPECT_EQ(out, expected) << "allocation " << failAt;
                        } else {
                          EXPECT_EQ(code, JSON_ERROR_UNKNOWN) << "allocation " << failAt;
                          EXPECT_EQ(out, "") << "allocation " << failAt;
                        }
                      });
}

TEST(JsonOutOfMemory, ReadFileReturnsACodeAtEveryFailurePoint) {
  ScopedTempDir dir;
  const std::string path = dir.Join("identity.json");
  WriteFile(path, SampleText());
  const Json::Value expected = SampleValue();
  Json::Value out;
  ForEachFailurePoint([&] { out = Json::Value(); }, [&] { return Utils::JsonReadFile(path, out); },
                      [&](int code, long failAt) {
                        // Depending on where the allocation fails, reading fails either at the
                        // file stage or at the parse stage. Any other code is an error.
                        switch (code) {
                          case JSON_OK:
                            EXPECT_EQ(out, expected) << "allocation " << failAt;
                            break;
                          case JSON_ERROR_FILE_READ:
                          case JSON_ERROR_PARSE:
                            break;
                          default:
                            ADD_FAILURE() << "code " << code << " at allocation " << failAt;
                        }
                      });
}

TEST(JsonOutOfMemory, FileTooLargeForMemoryIsAReadFailure) {
  ScopedTempDir dir;
  const std::string path = dir.Join("identity.json");
  WriteFile(path, SampleText());
  LogCapture log;
  Json::Value out;
  // The first failure point that ends in a read failure is the content buffer's allocation.
  for (long failAt = 0; failAt < 1000; ++failAt) {
    const Outcome outcome = RunFailingAt(
        failAt, [&] { out = Json::Value(); }, [&] { return Utils::JsonReadFile(path, out); });
    ASSERT_FALSE(outcome.threw);
    // A run without injection means every failure point passed without giving
    // JSON_ERROR_FILE_READ.
    ASSERT_TRUE(outcome.injected) << "no allocation ended in a read failure";
    // Earlier failure points give other codes and are skipped. The first read failure is checked
    // against the log and ends the test.
    if (outcome.code != JSON_ERROR_FILE_READ) continue;
    // The logged error must name the path and carry the ENOMEM text from SystemErrorToString.
    EXPECT_TRUE(
        log.Contains("ERROR:Failed to read file:" + path + "\n" + SystemErrorToString(ENOMEM)))
        << log.Content();
    return;
  }
  FAIL() << "no allocation ended in a read failure";
}

}  // namespace
