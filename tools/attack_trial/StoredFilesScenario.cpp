// The app's preferences file holds, beside a kept value, one null member (a small binary property
// list, as a damaged or tampered file may) when the host starts; the player logs in, and the host
// is ended. What the login saved (the account's name) must be in the file afterwards: a file read
// whole would make every save fail and lose it.
#include <filesystem>
#include <string>

#include "StoredFilesScenario.h"
#include "Verdicts.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "support/platform/HandMadePlist.h"

namespace trial {
namespace {

namespace fs = std::filesystem;

std::string preferencesFile(const std::string& dataFolder) {
  return dataFolder + "/container/Library/Preferences/com.quorlen.vastrel.plist";
}

ns::Bytes nullMember() {
  testing::HandMadePlist p;
  auto kept = p.text("kept");
  auto before = p.text("before");
  auto junk = p.text("junk");
  return p.file(p.add(testing::HandMadePlist::dict({{kept, before}, {junk, p.add(testing::HandMadePlist::null())}})));
}

}  // namespace

Scenario preferencesNull() {
  Scenario s;
  s.name = "preferences-null";
  s.ownDataFolder = true;
  s.prepareDataFolder = [](const std::string& dataFolder) {
    const std::string path = preferencesFile(dataFolder);
    fs::create_directories(fs::path(path).parent_path());
    ns::FileManager::writeAtomically(path, nullMember());
  };
  s.pageScript = "send('login');";
  s.player = loginAndWait();
  s.seconds = 40;
  s.inspectDataFolder = [](const std::string& dataFolder, Measures& m) {
    ns::Value file = ns::PropertyListSerialization::readFromFile(preferencesFile(dataFolder));
    auto domain = file.dictionary();
    m.figures["keys"] = domain ? static_cast<double>(domain->count()) : -1;
    m.figures["junk"] = domain && !(*domain)["junk"].isNil() ? 1 : 0;
    bool saved = false;
    if (domain)
      if (auto accounts = (*domain)["ZQ_accounts"].array())
        for (const auto& name : accounts->values()) saved = saved || name.str() == kAccount;
    m.figures["accountSaved"] = saved ? 1 : 0;
  };
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    if (!m.loggedIn) return std::string("the player did not log in");
    if (m.figures.at("accountSaved") != 1)
      return "after the host ended, the preferences do not hold the login's account (" +
             std::to_string(static_cast<int>(m.figures.at("keys"))) + " keys in the file" +
             (m.figures.at("junk") == 1 ? ", the null member still among them)" : ")");
    return std::string();
  };
  s.numbers = [](const Measures& m) {
    return "preferences keys after the host " + std::to_string(static_cast<int>(m.figures.at("keys"))) +
           ", account saved " + (m.figures.at("accountSaved") == 1 ? "yes" : "no") + ", null member kept " +
           (m.figures.at("junk") == 1 ? "yes" : "no");
  };
  return s;
}

}  // namespace trial
