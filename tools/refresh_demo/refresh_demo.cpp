// The refresh controls on a list, as a player would use them: a 375 x 667 window holding a table
// of 30 rows (44 points each) with a pull-down header and a load-more footer (which starts as
// soon as its top edge shows). A finger pulls the list down 150 points (the list follows 75) and
// lets go; the refresh ends after a second; then the finger drags the list to its end, the
// footer loads, and the load ends with no more data. Every state change prints one line with the
// offset, the insets and the label; the header's last-updated line closes. Time runs on the
// platform's manual clock. Texts come from the refresh bundle inside the game host's app bundle.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchSynthesizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"
#include "support/platform/BuildPaths.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshAutoNormalFooter.h"
#include "ui/refresh/ZQRefreshNormalHeader.h"

namespace {

const char* stateName(ZQRefreshControlState s) {
  switch (s) {
    case ZQRefreshStateIdle: return "idle";
    case ZQRefreshStatePulling: return "pulling";
    case ZQRefreshStateRefreshing: return "refreshing";
    case ZQRefreshStateWillRefresh: return "will refresh";
    case ZQRefreshStateNoMoreData: return "no more data";
  }
  return "?";
}

double startTime = 0;

void report(const char* who, ZQRefreshControlState state, const ui::ScrollViewRef& list, const std::string& label) {
  if (!list) return;
  auto shown = [](double v) { return v == 0 ? 0.0 : v; };  // no "-0.0"
  std::printf("%6.2fs  %-6s %-12s offset %7.1f  inset top %5.1f bottom %5.1f  label \"%s\"\n",
              core::Clock::current().now() - startTime, who, stateName(state), shown(list->contentOffset().y),
              shown(list->contentInset().top), shown(list->contentInset().bottom), label.c_str());
}

class DemoHeader : public ZQRefreshNormalHeader {
 public:
  using ZQRefreshNormalHeader::ZQRefreshNormalHeader;
  void setState(ZQRefreshControlState s) override {
    if (s == state()) return;
    ZQRefreshNormalHeader::setState(s);
    report("header", s, scrollView(), stateLabel()->text());
  }
};

class DemoFooter : public ZQRefreshAutoNormalFooter {
 public:
  using ZQRefreshAutoNormalFooter::ZQRefreshAutoNormalFooter;
  void setState(ZQRefreshControlState s) override {
    if (s == state()) return;
    ZQRefreshAutoNormalFooter::setState(s);
    report("footer", s, scrollView(), stateLabel()->text());
  }
};

class Rows : public ui::TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) override { return 30; }
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& table, const ui::IndexPath& path) override {
    auto cell = table->dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    cell->textLabel()->setText(ns::format("Server %ld", path.row + 1));
    return cell;
  }
};

// Moves a finger on the screen in 2-point steps.
void slide(const ui::TouchRef& touch, cg::Point& at, double dy) {
  double target = at.y + dy, step = dy > 0 ? 2 : -2;
  while ((step > 0 && at.y + step < target) || (step < 0 && at.y + step > target)) {
    at.y += step;
    ui::TouchSynthesizer::move(touch, at);
  }
  at.y = target;
  ui::TouchSynthesizer::move(touch, at);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  testing::AppHarness::Options options;
  options.profile.preferredLanguages = {"en"};
  testing::AppHarness app(options);
  fs::path carried = fs::path(REFRESH_DEMO_APP_BUNDLE) / "ZQSDK.bundle";
  if (!fs::exists(carried / "ZQRefresh.bundle")) {
    std::fprintf(stderr, "the game host's app bundle has no ZQRefresh.bundle at %s\n", carried.c_str());
    return 1;
  }
  fs::copy(carried, fs::path(app.bundleDirectory()) / "ZQSDK.bundle", fs::copy_options::recursive);
  ui::Application::resetForTesting();
  startTime = core::Clock::current().now();

  auto window = std::make_shared<ui::Window>(cg::Rect(0, 0, 375, 667));
  auto controller = std::make_shared<ui::ViewController>();
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<ui::TableView>(cg::Rect(0, 0, 375, 667));
  table->setRowHeight(44);
  table->setDataSource(rows);
  controller->view()->addSubview(table);

  std::weak_ptr<ui::TableView> list = table;
  auto header = ZQRefreshHeader::headerWithRefreshingBlock<DemoHeader>([list] {
    if (auto t = list.lock())
      std::printf("        list   held at offset %.1f, inset top %.1f: reloads its first page\n", t->contentOffset().y,
                  t->contentInset().top);
  });
  header->setAutomaticallyChangeAlpha(true);
  UIScrollViewZQRefresh::setZQ_header(*table, header);
  auto footer = ZQRefreshFooter::footerWithRefreshingBlock<DemoFooter>([] { std::printf("        list   asks for the next page\n"); });
  footer->setTriggerAutomaticallyRefreshPercent(0);
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  table->reloadData();
  app.pump();

  std::printf("A finger pulls the list down 150 points and lets go.\n");
  cg::Point at{187, 200};
  auto touch = ui::TouchSynthesizer::begin(at);
  slide(touch, at, 150);
  ui::TouchSynthesizer::end(touch);
  app.advance(0.25);
  app.advance(1);
  std::printf("The first page has come: the refresh ends.\n");
  header->endRefreshing();
  app.advance(0.4);

  std::printf("The finger drags the list to its end.\n");
  for (int i = 0; i < 3 && footer->state() == ZQRefreshStateIdle; ++i) {
    at = {187, 600};
    touch = ui::TouchSynthesizer::begin(at);
    slide(touch, at, -500);
    ui::TouchSynthesizer::end(touch);
    app.advance(0.3);
  }
  app.advance(0.5);
  std::printf("The last page has come: no more data.\n");
  footer->endRefreshingWithNoMoreData();
  app.advance(0.5);
  std::printf("Header's last-updated line: \"%s\"\n", header->lastUpdatedTimeLabel()->text().c_str());

  header.reset();
  footer.reset();
  table.reset();
  window.reset();
  app.pump();
  ui::Application::resetForTesting();
  return 0;
}
