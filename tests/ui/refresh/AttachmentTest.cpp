// Attaching controls to scroll views, counting rows and items, and the controls' texts and
// resources: language choice, the application's own texts, the label, and a missing bundle.
#include "RefreshFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/CollectionView.h"
#include "support/platform/BuildPaths.h"
#include "ui/refresh/UILabelZQRefresh.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshAutoNormalFooter.h"
#include "ui/refresh/ZQRefreshNormalHeader.h"

namespace {

using refreshtest::RefreshTest;

// Counts willMoveToSuperview calls and then forwards to the base, so the test can tell whether
// setting a header really re-added or removed the view.
class Moves : public ZQRefreshHeader {
 public:
  using ZQRefreshHeader::ZQRefreshHeader;
  int moves = 0;
  void willMoveToSuperview(const ui::ViewRef& s) override {
    ++moves;
    ZQRefreshHeader::willMoveToSuperview(s);
  }
};

// Three sections holding section + 2 items each: 2 + 3 + 4 = 9 items.
class Items : public ui::CollectionViewDataSource {
 public:
  long numberOfSectionsInCollectionView(const ui::CollectionViewRef&) override { return 3; }
  long collectionViewNumberOfItemsInSection(const ui::CollectionViewRef&, long section) override { return section + 2; }
  ui::CollectionViewCellRef collectionViewCellForItemAtIndexPath(const ui::CollectionViewRef&, const ui::IndexPath&) override {
    return std::make_shared<ui::CollectionViewCell>();
  }
};

TEST_F(RefreshTest, AScrollViewHoldsOneHeaderAndOneFooterAtTheBackOfItsSubviews) {
  auto table = makeTable({30});
  auto first = ZQRefreshComponent::make<Moves>();
  UIScrollViewZQRefresh::setZQ_header(*table, first);
  // The header is inserted at index 0, behind the list's other subviews.
  EXPECT_EQ(table->subviews().front(), first);
  EXPECT_EQ(UIScrollViewZQRefresh::ZQ_header(*table), first);
  EXPECT_EQ(first->moves, 1);
  // Setting the same header again leaves the count at 1, so the view is not removed and re-added.
  UIScrollViewZQRefresh::setZQ_header(*table, first);  // the same again changes nothing
  EXPECT_EQ(first->moves, 1);

  auto second = ZQRefreshComponent::make<Moves>();
  // setHeader and header act on the same slot as the ZQ_-prefixed pair.
  UIScrollViewZQRefresh::setHeader(*table, second);
  EXPECT_EQ(first->superview(), nullptr);
  // The second move is the old header leaving its superview.
  EXPECT_EQ(first->moves, 2);
  EXPECT_EQ(table->subviews().front(), second);
  EXPECT_EQ(UIScrollViewZQRefresh::header(*table), second);

  auto footer = ZQRefreshComponent::make<ZQRefreshAutoNormalFooter>();
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  // The footer also goes to index 0, in front of the header in the list of subviews.
  EXPECT_EQ(table->subviews().front(), footer);
  EXPECT_EQ(UIScrollViewZQRefresh::ZQ_footer(*table), footer);
  UIScrollViewZQRefresh::setZQ_header(*table, nullptr);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(UIScrollViewZQRefresh::ZQ_header(*table), nullptr);

  // Held without retaining: a control the list no longer shows is gone.
  std::weak_ptr<ZQRefreshFooter> weak = footer;
  // Drops the test's own reference; once the view is also removed from the list, nothing else
  // should keep it alive.
  footer.reset();
  table->subviews().front()->removeFromSuperview();
  pump();  // the layout request its last state change queued
  EXPECT_TRUE(weak.expired());
  // The scroll view's getter returns null once the control is gone.
  EXPECT_EQ(UIScrollViewZQRefresh::ZQ_footer(*table), nullptr);
}

TEST_F(RefreshTest, ChangingAHeldControlOrTheReloadBlockIsAnnouncedBeforeAndAfter) {
  auto table = makeTable({30});
  // What each notification said and what the scroll view held while it was delivered.
  struct Heard {
    std::string key;
    bool prior;
    // heldThen is read inside the handler, so it shows whether the store happened before or after
    // each notification.
    objc::ObjectRef oldValue, newValue, heldThen;
  };
  std::vector<Heard> heard;
  auto holding = [&](const std::string& key) -> objc::ObjectRef {
    if (key == "ZQ_header") return UIScrollViewZQRefresh::ZQ_header(*table);
    if (key == "ZQ_footer") return UIScrollViewZQRefresh::ZQ_footer(*table);
    // For the reload block only its presence is compared, so a new object is returned when one is
    // set and nullptr otherwise.
    return UIScrollViewZQRefresh::ZQ_reloadDataBlock(*table) ? std::make_shared<objc::Object>() : nullptr;
  };
  // A missing or non-numeric prior flag counts as false, which marks the after notification.
  auto isPrior = [](const ns::Dictionary& change) {
    ns::Value flag = change[ns::NSKeyValueChangeNotificationIsPriorKey];
    return flag.number() && flag.number()->boolValue();
  };
  std::vector<int> tokens;
  // With the Prior option, each change arrives as two callbacks, a prior one and then one after;
  // Old and New fill in the values.
  for (const char* key : {"ZQ_header", "ZQ_footer", "ZQ_reloadDataBlock"})
    tokens.push_back(table->addObserver(
        key, ns::NSKeyValueObservingOptionOld | ns::NSKeyValueObservingOptionNew | ns::NSKeyValueObservingOptionPrior,
        [&](const std::string& key, const ns::Dictionary& change) {
          heard.push_back({key, isPrior(change),
                           change[ns::NSKeyValueChangeOldKey].object(), change[ns::NSKeyValueChangeNewKey].object(),
                           holding(key)});
        }));

  // The reload block: none before, one after; and back. (A footer installs one of its own.)
  UIScrollViewZQRefresh::setZQ_reloadDataBlock(*table, [](long) {});
  ASSERT_EQ(heard.size(), 2u);
  // In the prior callback there is no old block, and the scroll view does not hold one yet.
  EXPECT_TRUE(heard[0].prior && !heard[0].oldValue && !heard[0].heldThen);
  EXPECT_TRUE(!heard[1].prior && !heard[1].oldValue && heard[1].newValue && heard[1].heldThen);
  heard.clear();
  UIScrollViewZQRefresh::setZQ_reloadDataBlock(*table, nullptr);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE(heard[0].prior && heard[0].oldValue && heard[0].heldThen);
  EXPECT_TRUE(!heard[1].prior && heard[1].oldValue && !heard[1].newValue && !heard[1].heldThen);

  // The changes run in order and depend on each other: second replaces first, and the header is
  // cleared last.
  auto first = ZQRefreshComponent::make<ZQRefreshNormalHeader>();
  auto second = ZQRefreshComponent::make<ZQRefreshNormalHeader>();
  auto footer = ZQRefreshComponent::make<ZQRefreshAutoNormalFooter>();
  struct Change {
    const char* key;
    std::function<void()> set;
    objc::ObjectRef from, to;
  } changes[] = {
      {"ZQ_header", [&] { UIScrollViewZQRefresh::setZQ_header(*table, first); }, nullptr, first},
      {"ZQ_header", [&] { UIScrollViewZQRefresh::setZQ_header(*table, second); }, first, second},
      {"ZQ_footer", [&] { UIScrollViewZQRefresh::setZQ_footer(*table, footer); }, nullptr, footer},
      {"ZQ_header", [&] { UIScrollViewZQRefresh::setZQ_header(*table, nullptr); }, second, nullptr},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.key);
    heard.clear();
    c.set();
    // Other keys' notifications are dropped, since setting a footer also changes the reload block.
    std::erase_if(heard, [&](const Heard& h) { return h.key != c.key; });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].key, c.key);
    EXPECT_TRUE(heard[0].prior);
    EXPECT_EQ(heard[0].oldValue, c.from);
    EXPECT_EQ(heard[0].heldThen, c.from) << "announced before the change";
    EXPECT_EQ(heard[1].key, c.key);
    EXPECT_FALSE(heard[1].prior);
    EXPECT_EQ(heard[1].oldValue, c.from);
    EXPECT_EQ(heard[1].newValue, c.to);
    EXPECT_EQ(heard[1].heldThen, c.to) << "announced after the change";
  }
  heard.clear();
  // The footer is already held, so no key is announced, not even the reload block.
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  EXPECT_TRUE(heard.empty()) << "the same control again changes nothing";
  // The observers capture local variables by reference, so they are removed before those go out of
  // scope.
  for (int token : tokens) table->removeObserver(token);
}

TEST_F(RefreshTest, TheTotalDataCountSumsEverySection) {
  auto table = makeTable({2, 0, 5});
  // Sections of 2, 0 and 5 rows give 7; an empty section adds nothing.
  EXPECT_EQ(UIScrollViewZQRefresh::ZQ_totalDataCount(*table), 7);
  auto items = std::make_shared<Items>();
  auto collection = std::make_shared<ui::CollectionView>(cg::Rect(0, 0, 375, 667),
                                                         std::make_shared<ui::CollectionViewFlowLayout>());
  collection->setDataSource(items);
  EXPECT_EQ(UIScrollViewZQRefresh::ZQ_totalDataCount(*collection), 2 + 3 + 4);
  ui::ScrollView plain(cg::Rect(0, 0, 10, 10));
  // A plain scroll view has no rows or items, so its total is 0.
  EXPECT_EQ(UIScrollViewZQRefresh::ZQ_totalDataCount(plain), 0);

  long heard = -1;
  UIScrollViewZQRefresh::setZQ_reloadDataBlock(*collection, [&](long count) { heard = count; });
  // Reloading the collection passes its total count, 9, to the reload block.
  UICollectionViewZQRefresh::ZQ_reloadData(*collection);
  EXPECT_EQ(heard, 9);
}

TEST_F(RefreshTest, TextsFollowTheFirstPreferredLanguageChosenOncePerProcess) {
  struct Case {
    const char* preferred;
    const char* folder;
  };
  // Traditional tags, zh-HK and a bare zh give zh-Hant; zh-Hans-CN gives zh-Hans; any English tag,
  // other languages and the empty tag give en.
  for (const Case& c : {Case{"zh-Hant-TW", "zh-Hant"}, Case{"zh-Hans-CN", "zh-Hans"}, Case{"zh-HK", "zh-Hant"},
                        Case{"zh", "zh-Hant"}, Case{"en-GB", "en"}, Case{"fr", "en"}, Case{"", "en"}}) {
    EXPECT_EQ(NSBundleZQRefresh::languageForPreferredLanguage(c.preferred), c.folder) << c.preferred;
  }

  for (const char* preferred : {"zh-Hant-TW", "fr"}) {
    SCOPED_TRACE(preferred);
    // The app restarts with a new preference list; only the first entry decides the folder.
    TearDown();
    testing::AppHarness::Options options;
    options.profile.preferredLanguages = {preferred, "zh-Hans-CN"};
    startApp(true, options);
    std::string folder = NSBundleZQRefresh::languageForPreferredLanguage(preferred);
    auto texts = ns::Bundle::bundleWithPath(harness->bundleDirectory() + "/ZQSDK.bundle/ZQRefresh.bundle/" + folder + ".lproj");
    ASSERT_TRUE(texts);
    std::string idle = texts->localizedStringForKey("ZQRefreshHeaderIdleText");
    EXPECT_EQ(NSBundleZQRefresh::ZQ_localizedStringForKey("ZQRefreshHeaderIdleText"), idle);
    // A later change of preference does not change the choice.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Array{ns::Value("zh-Hans-CN")}, "AppleLanguages");
    EXPECT_EQ(ZQRefreshComponent::make<ZQRefreshNormalHeader>()->stateLabel()->text(), idle);
    // A key with no text returns the fallback passed in.
    EXPECT_EQ(NSBundleZQRefresh::ZQ_localizedStringForKey("NoSuchKey", "fallback"), "fallback");
  }
}

TEST_F(RefreshTest, TheApplicationsOwnTextForAKeyWins) {
  TearDown();
  testing::AppHarness::Options options;
  options.profile.preferredLanguages = {"en"};
  startApp(true, options);
  // The app's Localizable.strings is added after start, yet a header made afterwards shows its
  // text instead of the refresh bundle's.
  harness->addBundleFile("en.lproj/Localizable.strings", "\"ZQRefreshHeaderIdleText\" = \"Pull for news\";\n");
  auto header = ZQRefreshComponent::make<ZQRefreshNormalHeader>();
  EXPECT_EQ(header->stateLabel()->text(), "Pull for news");
  // Keys the app does not define still come from the refresh bundle, not as the bare key.
  EXPECT_NE(NSBundleZQRefresh::ZQ_localizedStringForKey("ZQRefreshHeaderPullingText"), "ZQRefreshHeaderPullingText");
}

TEST_F(RefreshTest, WithoutTheBundleTheArrowIsEmptyAndTextsFallBack) {
  TearDown();
  // Started without the SDK bundle: there is no refresh bundle and no arrow image, and labels show
  // their keys.
  startApp(false);
  EXPECT_EQ(NSBundleZQRefresh::ZQ_refreshBundle(), nullptr);
  EXPECT_EQ(NSBundleZQRefresh::ZQ_arrowImage(), nullptr);
  auto header = ZQRefreshComponent::make<ZQRefreshNormalHeader>();
  EXPECT_EQ(header->arrowView()->image(), nullptr);
  EXPECT_EQ(header->stateLabel()->text(), "ZQRefreshHeaderIdleText");
  EXPECT_EQ(NSBundleZQRefresh::ZQ_localizedStringForKey("ZQRefreshHeaderIdleText", "Pull"), "Pull");

  // The refresh bundle on its own at the top of the app (no user-centre bundle) is found too.
  TearDown();
  startApp(false);
  namespace fs = std::filesystem;
  // Copying only ZQRefresh.bundle to the app's top level is enough for the arrow image to be
  // found.
  fs::copy(fs::path(GAMEHOST_ZQSDK_BUNDLE) / "ZQRefresh.bundle", fs::path(harness->bundleDirectory()) / "ZQRefresh.bundle",
           fs::copy_options::recursive);
  ASSERT_TRUE(NSBundleZQRefresh::ZQ_arrowImage());
  // The arrow loads at scale 2.
  EXPECT_EQ(NSBundleZQRefresh::ZQ_arrowImage()->scale(), 2);
}

TEST_F(RefreshTest, TheStateLabelIsBoldGreyAndCentredAndMeasuresItsText) {
  auto label = UILabelZQRefresh::ZQ_label();
  // The label uses a bold 14-point system font, a grey of 90/255 in each channel, centred text and
  // a flexible width.
  EXPECT_TRUE(label->font()->isEqual(*ui::Font::boldSystemFontOfSize(14)));
  EXPECT_TRUE(label->textColor()->isEqual(*ui::Color::colorWithRed(90 / 255.0, 90 / 255.0, 90 / 255.0, 1)));
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(label->autoresizingMask(), ui::ViewAutoresizingFlexibleWidth);
  // An empty label measures 0; a longer text measures wider.
  EXPECT_EQ(UILabelZQRefresh::ZQ_textWith(*label), 0);
  label->setText("Updating");
  double width = UILabelZQRefresh::ZQ_textWith(*label);
  EXPECT_GT(width, 40);
  label->setText("Updating, please wait");
  EXPECT_GT(UILabelZQRefresh::ZQ_textWith(*label), width);
}

}  // namespace
