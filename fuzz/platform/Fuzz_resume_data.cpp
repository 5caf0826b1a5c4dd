// Resume data a download is restarted from (a property list a cancelled download left, kept by
// the app wherever it likes): any bytes make a task, which goes on from a partial file only when
// the data names one of the session's own temporary download files holding exactly the bytes it
// claims, and which completes once cancelled. Each run's app has a folder of its own (runs side
// by side do not meet), named as long as kSeedRoot, which seeds use in its place to name the
// partial file the target puts back before every input:
// kSeedRoot/container/tmp/CFNetworkDownload_fuzz.tmp, 11 bytes. Every kSeedRoot in an input is
// read as the run's folder; binary property lists stay whole, as the length is the same. Resume
// data that goes on from a file is no more than a download leaves.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "PropertyListTarget.h"
#include "platform/dispatch/Queue.h"
#include "platform/environment/Environment.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/AnswerHead.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionConfiguration.h"
#include "platform/runtime/LoadHooks.h"

namespace {

constexpr std::string_view kSeedRoot = "/tmp/gamehost-fuzz-resume";
constexpr std::size_t kPartialBytes = 11;

ns::URLSessionRef session;
std::string root;  // the run's own folder, as long as kSeedRoot
std::string partialPath;

// The input with every kSeedRoot read as the run's folder.
ns::Bytes inRunFolder(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = text.find(kSeedRoot); at != std::string::npos; at = text.find(kSeedRoot, at + root.size()))
    text.replace(at, kSeedRoot.size(), root);
  return ns::Bytes(text.begin(), text.end());
}

void putPartialFile() {
  std::ofstream out(partialPath, std::ios::binary | std::ios::trunc);
  out << std::string(kPartialBytes, 'p');
  if (!out) std::abort();
}

// Whether the path names a regular file directly inside the temporary folder.
bool isOwnTemporaryFile(const std::string& path) {
  std::error_code ec;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto file = std::filesystem::canonical(path, ec);
  if (ec) return false;
  auto folder = std::filesystem::canonical(ns::Sandbox::temporaryDirectory(), ec);
  return !ec && file.parent_path() == folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string made = "/tmp/gamehost-fuzz-XXXXXX";
  if (!::mkdtemp(made.data()) || made.size() != kSeedRoot.size()) std::abort();
  root = made;
  // Registered before the app's own exit work, so it runs after it.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  });
  std::error_code ec;
  platform::EnvironmentOptions env;
  env.bundlePath = root + "/App.app";
  env.containerDirectory = root + "/container";
  env.deviceDirectory = root + "/device";
  objc::runLoadHooks();
  platform::installEnvironment(env);
  std::filesystem::create_directories(ns::Sandbox::temporaryDirectory(), ec);
  partialPath = ns::Sandbox::temporaryDirectory() + "/CFNetworkDownload_fuzz.tmp";
  session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  putPartialFile();
  const ns::Bytes resumeData = inRunFolder(data, size);
  auto done = std::make_shared<dispatch::Semaphore>(0);
  auto task = session->downloadTaskWithResumeData(resumeData, [done](const ns::URLRef&, const ns::URLResponseRef&,
                                                                     const ns::ErrorRef& error) {
    if (!error) __builtin_trap();  // never resumed: it can only end cancelled
    done->signal();
  });
  if (!task) __builtin_trap();
  auto request = task->currentRequest();
  if (!request) __builtin_trap();
  if (auto range = request->valueForHTTPHeaderField("Range")) {
    // Going on from a file: it is the partial file, and the range starts where it ends.
    ns::Value info = ns::PropertyListSerialization::propertyListWithData(resumeData);
    // And it is no more than a cancelled download leaves: one small dictionary.
    fuzzCheckWithin(info, ns::PropertyListBudget{16, 2 * ns::AnswerHead::kMaxBytes});
    const std::string named = info["NSURLSessionResumeInfoTempFileName"].str();
    if (!isOwnTemporaryFile(named)) __builtin_trap();
    if (*range != "bytes=" + std::to_string(kPartialBytes) + "-") __builtin_trap();
  } else if (request->valueForHTTPHeaderField("If-Range")) {
    __builtin_trap();
  }
  task->cancel();
  if (!done->wait()) __builtin_trap();  // a cancelled task always completes
  return 0;
}
