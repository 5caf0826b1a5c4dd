// How fast the headless UI does what screens do often: measuring and wrapping text in the
// pinned fonts, solving a form's constraints, laying out a scrolled table and hit testing a
// deep tree.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextMetrics.h"

namespace {

const std::string kLatin = "A toast that is long enough to wrap several times on a narrow phone screen, with words";
const std::string kChinese =
    "\xE6\xA0\xB9\xE6\x8D\xAE\xE5\x9B\xBD\xE5\xAE\xB6\xE7\x9B\xB8\xE5\x85\xB3\xE8\xA7\x84\xE5\xAE\x9A\xEF\xBC\x8C"
    "\xE9\x9C\x80\xE8\xA6\x81\xE7\x94\xA8\xE6\x88\xB7\xE8\xBF\x9B\xE8\xA1\x8C\xE5\xAE\x9E\xE5\x90\x8D\xE8\xAE\xA4\xE8\xAF\x81";

void BM_MeasureLine(benchmark::State& state) {
  auto font = ui::Font::boldSystemFontOfSize(16);
  // Argument 0 measures the Latin sentence and 1 the UTF-8 bytes of kChinese, with the same bold
  // font.
  const std::string& text = state.range(0) ? kChinese : kLatin;
  for (auto _ : state) benchmark::DoNotOptimize(font->widthOfText(text));
}
BENCHMARK(BM_MeasureLine)->Arg(0)->Arg(1);

void BM_WrapParagraph(benchmark::State& state) {
  auto font = ui::Font::systemFontOfSize(15);
  const std::string& text = state.range(0) ? kChinese : kLatin;
  for (auto _ : state) benchmark::DoNotOptimize(ui::layoutText(text, font, 160).lines.size());
}
BENCHMARK(BM_WrapParagraph)->Arg(0)->Arg(1);

// A long text without a blank (a hostile user name): laying out every line grows linearly with
// the text's length; a one-line label measures only its line (the text is still read once).
std::string longName(std::int64_t length) { return std::string(static_cast<std::size_t>(length), 'W'); }

void BM_LayoutLongText(benchmark::State& state) {
  auto font = ui::Font::systemFontOfSize(15);
  const std::string text = longName(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ui::layoutText(text, font, 200).lines.size());
  // The text's length is the N of the O(N) fit, so the four lengths from 10,000 to 300,000 show
  // whether the time grows linearly.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayoutLongText)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Complexity(benchmark::oN);

void BM_OneLineLabelWithLongText(benchmark::State& state) {
  auto label = std::make_shared<ui::Label>(cg::Rect(0, 0, 200, 20));
  label->setFont(ui::Font::systemFontOfSize(15));
  label->setText(longName(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(label->currentLayout().lines.size());
}
BENCHMARK(BM_OneLineLabelWithLongText)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000);

// One line of a 4 MB server text (words and Chinese, no line break) in a label 300 points wide:
// the layout reads the text where it lies and stops at what the line shows.
void BM_OneLineOfA4MBText(benchmark::State& state) {
  std::string text;
  while (text.size() < (4u << 20)) text += "word \xE4\xBD\xA0\xE5\xA5\xBD ";
  auto font = ui::Font::systemFontOfSize(15);
  for (auto _ : state)
    benchmark::DoNotOptimize(ui::layoutText(text, font, 300, 1, ui::LineBreakMode::TruncatingTail).lines.size());
}
BENCHMARK(BM_OneLineOfA4MBText)->Unit(benchmark::kMicrosecond);

void BM_SolveFormConstraints(benchmark::State& state) {
  auto form = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 600));
  std::vector<ui::ViewRef> rows;
  ui::ViewRef previous;
  for (int i = 0; i < state.range(0); ++i) {
    auto row = std::make_shared<ui::View>(cg::Rect());
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    form->addSubview(row);
    using A = ui::LayoutAttribute;
    using R = ui::LayoutRelation;
    form->addConstraints({
        ui::LayoutConstraint::constraintWithItem(row, A::Left, R::Equal, form, A::Left, 1, 20),
        ui::LayoutConstraint::constraintWithItem(row, A::Right, R::Equal, form, A::Right, 1, -20),
        ui::LayoutConstraint::constraintWithItem(row, A::Height, R::Equal, nullptr, A::NotAnAttribute, 1, 40),
        ui::LayoutConstraint::constraintWithItem(row, A::Top, R::Equal, previous ? previous : form, previous ? A::Bottom : A::Top,
                                                 1, 8),
    });
    previous = row;
  }
  for (auto _ : state) {
    // Marking the form dirty each time makes layoutIfNeeded solve the constraints in every
    // iteration rather than only in the first.
    form->setNeedsLayout();
    form->layoutIfNeeded();
  }
}
BENCHMARK(BM_SolveFormConstraints)->Arg(4)->Arg(16);

class Rows : public ui::TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) override { return 1000; }
  // A cell is made only when no "cell" is queued for reuse, so after the first screen scrolling
  // times reuse of cells.
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& t, const ui::IndexPath& ip) override {
    auto cell = t->dequeueReusableCellWithIdentifier("cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    cell->textLabel()->setText("row " + std::to_string(ip.row));
    return cell;
  }
};

void BM_ScrollTable(benchmark::State& state) {
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<ui::TableView>(cg::Rect(0, 0, 375, 667));
  table->setDataSource(rows);
  // The first layout, before the loop, fills the visible rows, so the timed passes measure
  // scrolling only.
  table->layoutIfNeeded();
  double y = 0;
  for (auto _ : state) {
    // Steps 30 points down each iteration and goes back to the top once past 40,000: from 39,990
    // to 40,020, then to 0.
    y = y > 40000 ? 0 : y + 30;
    table->setContentOffset({0, y});
    table->layoutIfNeeded();
  }
}
BENCHMARK(BM_ScrollTable);

void BM_HitTestDeepTree(benchmark::State& state) {
  auto root = std::make_shared<ui::View>(cg::Rect(0, 0, 375, 667));
  ui::ViewRef parent = root;
  for (int depth = 0; depth < 20; ++depth) {
    for (int i = 0; i < 5; ++i) parent->addSubview(std::make_shared<ui::View>(cg::Rect(0, 0, 10, 10)));
    // Each level adds five 10 by 10 views at the parent's origin and one child inset 1 point on
    // each side, 2 points smaller than the last; at depth 19 the child is 335 by 627.
    auto next = std::make_shared<ui::View>(cg::Rect(1, 1, 373 - depth * 2, 665 - depth * 2));
    parent->addSubview(next);
    parent = next;
  }
  // The point moves by 1 point per level in each nested view's coordinates, ending at (180, 280)
  // in the deepest, so it lies inside every nested child and outside every 10 by 10 sibling.
  for (auto _ : state) benchmark::DoNotOptimize(root->hitTest({200, 300}, nullptr));
}
BENCHMARK(BM_HitTestDeepTree);

}  // namespace

int main(int argc, char** argv) {
  // Marks this thread as the main thread before any benchmark creates a view.
  ns::RunLoop::setMainThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
