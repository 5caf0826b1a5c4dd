// The transaction log: a payment that met an error leaves a log file that goes to the SDK log
// endpoint of the loopback peer (and is deleted once taken), one without errors leaves nothing,
// the folder keeps at most 21 uploads in flight; and crash capture across a real crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "PayClientTestSupport.h"
#include "PayRoadTestSupport.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/track/MQPCrashHandler.h"
#include "payclient/track/MQPErrorTrack.h"
#include "payclient/track/MQPTrackModel.h"
#include "payclient/track/MQPTrackUtil.h"
#include "platform/core/Format.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/platform/BuildPaths.h"
#include "support/platform/TestCertificates.h"

using paytest::GatewayAnswer;
using paytest::GatewayExchange;
using paytest::PayRoadTest;
using paytest::Results;

namespace {

// An upload to the log endpoint is recognised only by its request path; every other exchange the
// peer records counts as a payment or configuration request.
bool isLog(const GatewayExchange& x) { return x.request.path == "/sdklog.do"; }

// Wraps the log endpoint's reply in the gateway's usual envelope, with the given value as its
// "result" flag, which decides whether the client deletes the file it just uploaded.
GatewayAnswer logAnswer(const ns::Value& result) {
  return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}},
                                  ns::Dictionary{{"result", result}});
}

// The fixture reads the log folder and the peer's recorded exchanges directly, so assertions check
// what the client wrote and sent rather than what it reports.
class PayTrackingTest : public PayRoadTest {
 protected:
  // Names are sorted so that, for files named by their log time, the first and last entries are
  // the oldest and newest; a missing folder gives an empty list rather than a failure.
  std::vector<std::string> logFiles() {
    std::vector<std::string> names;
    auto folder = MQPTrackUtil::trackCachePath();
    if (!folder) return names;
    if (auto entries = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(*folder))
      for (const ns::Value& e : *entries) names.push_back(e.str());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Filters the peer's whole exchange history, so the count also holds uploads from earlier rounds
  // or cases; callers compare against a count taken before they act.
  std::vector<GatewayExchange> logRequests() {
    std::vector<GatewayExchange> found;
    for (const auto& x : peer.exchanges())
      if (isLog(x)) found.push_back(x);
    return found;
  }
  // A gateway that fails every payment (a network error for the log) and answers log uploads.
  void failPaymentsAndAnswerLogs(bool taken) {
    // The flag is captured by value because the peer runs the script later. Every non-log request
    // gets a 502, which the client records in the log as a network error.
    peer.setScript([taken](const GatewayExchange& x) {
      if (isLog(x)) return logAnswer(taken);
      return GatewayAnswer::raw(paytest::bytes("down"), 502);
    });
  }
};

}  // namespace

// Runs twice: first the peer refuses the upload, so the file stays; then it accepts, and the
// second payment's start also resends the file the first round left.
TEST_F(PayTrackingTest, APaymentWithAnErrorSendsItsLogAndDeletesItOnceTaken) {
  for (bool taken : {false, true}) {
    peer.server().clearLog();
    failPaymentsAndAnswerLogs(taken);
    Results results;
    app.advance(2.1);
    // The out_trade_no differs per round (T0, then T1), so each round's own record can be told
    // apart from the resent one among the uploads.
    sdk->payOrder(ns::format("partner=\"2088\"&out_trade_no=\"T%d\"&trade_no=\"N1\"", taken ? 1 : 0),
                  "ZenqorAPayScheme1001", results.block());
    // This waits only for the completion block; the log upload happens after the result, so its
    // own wait follows.
    ASSERT_TRUE(waitForResult(results));
    // The payment's start also sends the log files earlier payments left, so the uploads may land
    // in either order: this payment's own log is the one that names its order.
    const std::string record = ns::format("(N1,T%d,-,2088,-,-,-)", taken ? 1 : 0);
    // Looks for the first opened upload whose decoded parameters hold this round's order record;
    // it is evaluated again on every pump until such an upload appears.
    auto ownLog = [&]() -> std::optional<GatewayExchange> {
      for (const auto& request : logRequests())
        if (request.opened && paytest::text(request.parameters).find(record) != std::string::npos) return request;
      return std::nullopt;
    };
    // Also waits for the upload tasks to drain, so the file has been deleted or kept after the
    // peer's answer before the folder is read.
    ASSERT_TRUE(app.pumpUntil([&] { return ownLog() && MQPTrackManager::shared()->uploadTasks().empty(); }, 20));
    auto log = *ownLog();
    // If the peer could not open the request, its failure text is printed with the assertion.
    ASSERT_TRUE(log.opened) << log.failure;
    // The whole head dictionary is compared, so any extra or missing entry also fails.
    EXPECT_TRUE(log.headJSON.isEqual(ns::Dictionary{
        {"data", ns::Dictionary{{"api_name", "/sdk/log"}, {"api_version", "1.0.0"}, {"params", ns::Dictionary{{"log_v", "1.0"}}}}}}));
    // The log body is flagged as gzipped and carries no Msp-Param header.
    EXPECT_EQ(log.header("Msp-Gzip"), "true");
    EXPECT_FALSE(log.hasHeader("Msp-Param"));
    std::string text = paytest::text(log.parameters);
    // rfind with position 0 tests a prefix: the text must begin with a bracketed list whose first
    // group opens with a dash.
    EXPECT_EQ(text.rfind("[(-,", 0), 0u) << text;
    EXPECT_NE(text.find(ns::format("(N1,T%d,-,2088,-,-,-)", taken ? 1 : 0)), std::string::npos) << text;
    // The peer's 502 answer appears as a network error entry that carries the client's HTTP error
    // code -1011.
    EXPECT_NE(text.find("ne,net\xEF\xBC\x88http err\xEF\xBC\x88-1011\xEF\xBC\x89\xEF\xBC\x89,"), std::string::npos) << text;
    // The app group takes the harness bundle identifier and CFBundleVersion "123", not the short
    // version "1.2.3".
    EXPECT_NE(text.find("(com.gamehost.shop,123,-,-,-)"), std::string::npos) << text;
    EXPECT_NE(text.find("(iphone,3,15.5.7,-,com.apay.mcpay,5.0.0,-,-,-)"), std::string::npos) << text;
    EXPECT_NE(text.find("(CN,ios,12.4,iPhone10，3,false,-,wifi,-,-,-)"), std::string::npos) << text;
    auto files = logFiles();
    // When the peer took the upload the folder is empty; when it refused, exactly one file
    // remains, with the mqpsdklog_ prefix and the .log suffix.
    if (taken) {
      EXPECT_TRUE(files.empty());
    } else {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].rfind("mqpsdklog_", 0), 0u);
      EXPECT_EQ(files[0].substr(files[0].size() - 4), ".log");
    }
    // Settling closes the transaction record, so the second round starts a record of its own and
    // its start resends the first round's file.
    settle();
  }
  // The file whose upload was refused went again with the next payment.
  EXPECT_GE(logRequests().size(), 2u);
  // Uses the default timeout; the first round's refused file must also be gone once its resend is
  // taken.
  EXPECT_TRUE(app.pumpUntil([&] { return logFiles().empty(); }));
}

// A wallet that handles the scheme receives the payment, and a 9000 status comes back through the
// caller's scheme; a payment with no error writes no log file and sends no upload.
TEST_F(PayTrackingTest, APaymentWithoutErrorsLeavesNoFile) {
  auto wallet = installWallet({"apaymatrixbwf0cml3"});
  Results results;
  sdk->payOrder("partner=2088&out_trade_no=OK1", "ZenqorAPayScheme1001", results.block());
  // Exactly one URL reached the wallet, so the payment went to the wallet rather than to the
  // gateway.
  ASSERT_EQ(wallet->openedURLs().size(), 1u);
  defaults()->setObject("pay", "ap_type");
  sdk->processOrderWithPaymentResult(
      ns::URL::URLWithString("ZenqorAPayScheme1001://safepay/?" + NSStringAPEX::urlStrWithUnencode("resultStatus={9000};memo={ok};result={x}")),
      nullptr);
  // The result arrives during processOrderWithPaymentResult itself, so no wait is needed before
  // counting.
  ASSERT_EQ(results.received.size(), 1u);
  EXPECT_EQ(results.last("resultStatus"), "9000");
  settle();
  EXPECT_TRUE(logFiles().empty());
  // Checks every exchange, including any configuration refresh that settle let in.
  for (const auto& x : peer.exchanges()) EXPECT_FALSE(isLog(x));
}

// Twenty-five records with log times 10:00:00 to 10:00:24, plus one file without the log prefix,
// are put in the folder; starting a transaction uploads the newest 21 and deletes the rest.
TEST_F(PayTrackingTest, AtTheStartTheNewestFilesUploadAndTheRestAreDeleted) {
  auto folder = MQPTrackUtil::trackCachePath();
  ASSERT_TRUE(folder);
  for (int i = 0; i < 25; ++i) {
    // %02d gives seconds 00 to 24, so the file names sort in time order, and each record carries
    // its own error entry, e0 to e24.
    auto record = MQPTrackModel::unarchive(paytest::bytes(ns::format(
        R"j({"logTime":"2026-01-01 10:00:%02d:000","orderInfo":"(-)","appInfo":"(-)","sdkInfo":"(-)","tidInfo":"(-)","devInfo":"(-)","errorTrack":"ex,e%d,-,-"})j",
        i, i)));
    ASSERT_TRUE(record);
    ASSERT_TRUE(MQPTrackUtil::writeTrackIntoFile(record));
  }
  // This file must be gone afterwards as well, because the folder is expected to hold only the 21
  // newest log files.
  ns::FileManager::defaultManager()->createFileAtPath(*folder + "/foreign.txt", paytest::bytes("x"));
  // Every upload is refused, so all 21 uploaded files stay and can be counted afterwards.
  peer.setScript([](const GatewayExchange&) { return logAnswer(false); });
  // Only the start of a transaction is needed to send the stored files; no payment is made.
  MQPTrackManager::shared()->transactionWillStart("partner=2088");
  ASSERT_TRUE(app.pumpUntil([&] { return logRequests().size() >= 21 && MQPTrackManager::shared()->uploadTasks().empty(); }, 30));
  app.pump();
  // The extra pump before this check lets a late 22nd upload show up if one were sent.
  EXPECT_EQ(logRequests().size(), 21u);
  auto files = logFiles();
  ASSERT_EQ(files.size(), 21u);
  // Of 25 files, 21 are kept, so 25 - 21 = 4 are deleted: seconds 00 to 03.
  EXPECT_EQ(files.front(), "mqpsdklog_2026-01-01 10:00:04:000.log") << "the four oldest went";
  EXPECT_EQ(files.back(), "mqpsdklog_2026-01-01 10:00:24:000.log");
  // Removes the kept files so later tests start from an empty folder.
  for (const auto& name : files) ns::FileManager::defaultManager()->removeItemAtPath(*folder + "/" + name);
}

// The log endpoint's "result" is a flag read wholly: only a yes (true or 1) deletes the file; any
// other answer ("yes", "2", "1abc", 0.5) keeps it for another try.
TEST_F(PayTrackingTest, OnlyAWholeYesDeletesAnUploadedLog) {
  auto folder = MQPTrackUtil::trackCachePath();
  ASSERT_TRUE(folder);
  // Each case pairs a result value with whether the file must be deleted; only boolean true,
  // integer 1 and the string "1" count as taken.
  const struct {
    const char* name;
    ns::Value result;
    bool taken;
  } cases[] = {
      {"true", ns::Value(true), true},      {"one", ns::Value(1), true},          {"one text", ns::Value("1"), true},
      {"false", ns::Value(false), false},   {"zero", ns::Value(0), false},        {"yes", ns::Value("yes"), false},
      {"true text", ns::Value("true"), false}, {"two", ns::Value("2"), false},    {"one and letters", ns::Value("1abc"), false},
      {"a half", ns::Value(0.5), false},    {"null", ns::Value::null(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the folder first, so the single file checked below belongs to this case.
    for (const auto& name : logFiles()) ns::FileManager::defaultManager()->removeItemAtPath(*folder + "/" + name);
    auto record = MQPTrackModel::unarchive(paytest::bytes(
        R"j({"logTime":"2026-01-01 10:00:00:000","orderInfo":"(-)","appInfo":"(-)","sdkInfo":"(-)","tidInfo":"(-)","devInfo":"(-)","errorTrack":"ex,e1,-,-"})j"));
    ASSERT_TRUE(record);
    ASSERT_TRUE(MQPTrackUtil::writeTrackIntoFile(record));
    ASSERT_EQ(logFiles().size(), 1u);
    // The count is taken before, because the peer's history keeps the uploads of earlier cases.
    const std::size_t before = logRequests().size();
    const ns::Value result = c.result;
    // The value is copied into the script, which the peer calls on its own schedule.
    peer.setScript([result](const GatewayExchange&) { return logAnswer(result); });
    MQPTrackManager::shared()->transactionWillStart("partner=2088");
    ASSERT_TRUE(app.pumpUntil(
        [&] { return logRequests().size() > before && MQPTrackManager::shared()->uploadTasks().empty(); }, 30));
    app.pump();
    // The folder must be empty exactly when the case is marked as taken.
    EXPECT_EQ(logFiles().empty(), c.taken);
    // The transaction ends, so the next case's start uploads again.
    MQPTrackManager::shared()->transactionDidFinish();
    ASSERT_TRUE(app.pumpUntil([] { return !MQPTrackManager::shared()->currentLog(); }, 5));
  }
  for (const auto& name : logFiles()) ns::FileManager::defaultManager()->removeItemAtPath(*folder + "/" + name);
}

// safeString turns a missing or empty value into "-", replaces the comma, parentheses and brackets
// with other characters, and drops ^ and #; a value made only of those becomes "-".
TEST_F(PayTrackingTest, RecordValuesCannotBreakTheRecordsSeparators) {
  struct Case {
    std::optional<std::string> value;
    std::string cleaned;
  } cases[] = {
      {std::nullopt, "-"},
      {"", "-"},
      {"a,b(c)[d]", "a\xEF\xBC\x8C" "b\xEF\xBC\x88" "c\xEF\xBC\x89\xE3\x80\x90" "d\xE3\x80\x91"},
      {"^#^#", "-"},
      {"x^y#z", "xyz"},
  };
  for (const auto& c : cases) EXPECT_EQ(MQPTrackUtil::safeString(c.value), c.cleaned);
  // Quotes are stripped from the order values; out_trade_no fills the second of the seven fields
  // and partner the fourth, and absent fields are "-".
  EXPECT_EQ(MQPTrackModel::fetchOrderInfo("partner=\"2088\"&out_trade_no=\"O1\""), "(-,O1,-,2088,-,-,-)");
  // A warning with an empty detail prints as "wr", its name, then "-" for each empty part.
  EXPECT_EQ(MQPErrorTrack(MQPErrorTrack::Warning, "calledH5pay", "").description(), "wr,calledH5pay,-,-");
}

// The crash tests share the road setup but run the client in a probe process, because a real crash
// ends the process it happens in.
class PayCrashTest : public PayRoadTest {};

TEST_F(PayCrashTest, ACrashDuringAPaymentIsSentByTheNextStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer takes the crash signals for its own report, so the probe cannot die by them";
#endif
  // The probe process gets the harness CA certificate as a PEM file path next to the container.
  std::string pemPath = app.containerDirectory() + "/../probe-ca.pem";
  {
    std::ofstream pem(pemPath);
    pem << testing::TestCertificates::shared()->ca().certificatePEM;
  }
  // Payments fail and uploads are accepted, so the next start's upload of the crash record is
  // taken.
  peer.setScript([](const GatewayExchange& x) {
    if (isLog(x)) return logAnswer(true);
    return GatewayAnswer::raw(paytest::bytes("down"), 502);
  });
  // Flushes the defaults to disk, so the probe, which uses the same container, reads them.
  ns::UserDefaults::flushStandardUserDefaults();

  std::vector<std::string> args{PAYCLIENT_PAY_PROBE, app.bundleDirectory(), app.containerDirectory(), app.deviceDirectory(),
                                pemPath, "crash"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Starts the probe binary with the parent's environment; argv ends with the null pointer that
  // posix_spawn needs.
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The first run must die by a signal rather than exit.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the crash is handed on to the default action";

  // The second run, in start mode, must upload the crash record the first run left on disk.
  std::string output = paytest::runProgram({PAYCLIENT_PAY_PROBE, app.bundleDirectory(), app.containerDirectory(),
                                            app.deviceDirectory(), pemPath, "start"});
  EXPECT_EQ(output, "ok");
  std::string sent;
  for (const auto& x : peer.exchanges())
    if (isLog(x)) sent += paytest::text(x.parameters);
  // Signal 11 matches the SIGSEGV the first run died from, and CR1 is the order that run was
  // paying.
  EXPECT_NE(sent.find("cs,Signal Lost 11,"), std::string::npos) << sent;
  EXPECT_NE(sent.find("(-,CR1,-,2088,-,-,-)"), std::string::npos) << sent;
}

// Twelve probe runs, each told to exit at a later point, 2 + 3 × round (2, 5, ... 35), while
// exchanges run; every run must end with exit status 0 rather than a signal.
TEST_F(PayCrashTest, AProcessThatExitsDuringGatewayExchangesExitsCleanly) {
  std::string pemPath = app.containerDirectory() + "/../probe-ca.pem";
  {
    std::ofstream pem(pemPath);
    pem << testing::TestCertificates::shared()->ca().certificatePEM;
  }
  ns::UserDefaults::flushStandardUserDefaults();
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> args{PAYCLIENT_PAY_PROBE, app.bundleDirectory(), app.containerDirectory(),
                                  app.deviceDirectory(), pemPath, "exit", std::to_string(2 + 3 * round)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "round " << round << ": " << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit");
  }
}

// A file is read only when it has a record's shape: 100000 commas inside a string are read, but an
// array of 100000 values, as an extra field or as errorTrack, is refused and the file removed.
TEST_F(PayTrackingTest, AStoredRecordIsReadOnlyWithinWhatARecordHolds) {
  auto folder = MQPTrackUtil::trackCachePath();
  ASSERT_TRUE(folder);
  const std::string fields =
      R"j("logTime":"2026-01-01 10:00:00:000","orderInfo":"(-)","appInfo":"(-)","sdkInfo":"(-)","tidInfo":"(-)","devInfo":"(-)")j";
  // Builds a JSON array of 100000 zeros, "[0,0,...,0]".
  std::string manyValues = "[0";
  for (int i = 1; i < 100000; ++i) manyValues += ",0";
  manyValues += "]";
  struct Case {
    const char* name;
    std::string json;
    bool read;
  } cases[] = {
      {"a record", "{" + fields + R"j(,"errorTrack":"ex,e1,-,-"})j", true},
      {"commas inside its text", "{" + fields + R"j(,"errorTrack":")j" + std::string(100000, ',') + "\"}", true},
      {"a field more, holding many values", "{" + fields + R"j(,"errorTrack":"ex","pad":)j" + manyValues + "}", false},
      {"a field holding many values", "{" + fields + R"j(,"errorTrack":)j" + manyValues + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The client's own prefix makes the file count as a log file.
    const std::string name = std::string(MQPTrackUtil::kFilePrefix) + "bound.log";
    ASSERT_TRUE(ns::FileManager::defaultManager()->createFileAtPath(*folder + "/" + name, paytest::bytes(c.json)));
    auto record = MQPTrackUtil::readTrackFromFile(name);
    EXPECT_EQ(record != nullptr, c.read);
    // A file that is no record is removed, never read again.
    EXPECT_EQ(ns::FileManager::defaultManager()->fileExistsAtPath(*folder + "/" + name), c.read);
    ns::FileManager::defaultManager()->removeItemAtPath(*folder + "/" + name);
  }
}
