/*
 * Builds the state header's texts: a title for each state, through the titles helper, and a
 * last-updated label made on first use. Each state change rebuilds that label's line from the date
 * stored under the header's key. The line comes from the caller's lastUpdatedTimeText when one is
 * set, and otherwise from lastUpdatedTimeLine, which formats with ICU in the device's time zone.
 * placeSubviews splits the bounds between the two labels and leaves any label that has constraints
 * to those constraints.
 */
#include "ui/refresh/ZQRefreshStateHeader.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

#include "platform/core/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DeviceProfile.h"
#include "ui/refresh/NSBundleZQRefresh.h"
#include "ui/refresh/UILabelZQRefresh.h"
#include "ui/refresh/ZQRefreshExtensions.h"

namespace {

// Falls back to UTC when no device profile is current.
std::unique_ptr<icu::TimeZone> deviceTimeZone() {
  auto profile = sys::DeviceProfile::current();
  std::string id = profile ? profile->timeZone : "UTC";
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

// ICU takes milliseconds, hence the factor of 1000. The root locale keeps the pattern's digits and
// separators independent of the user's locale. A pattern that fails leaves the date part empty.
std::string formatDate(double seconds, const char* pattern, const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return "";
  // The format takes ownership of the calendar, and the calendar's zone decides which local time
  // is printed.
  format.adoptCalendar(new icu::GregorianCalendar(zone, icu::Locale::getRoot(), status));
  icu::UnicodeString out;
  format.format(seconds * 1000.0, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

struct Day {
  int year = 0, month = 0, day = 0;
  bool operator==(const Day&) const = default;
};

// The month is ICU's zero-based field; it is only compared and never printed.
Day dayOf(double seconds, const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(zone, icu::Locale::getRoot(), status);
  calendar.setTime(seconds * 1000.0, status);
  return {calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status), calendar.get(UCAL_DATE, status)};
}

}  // namespace

std::string ZQRefreshStateHeader::lastUpdatedTimeLine(std::optional<double> date, double now) {
  std::string lastTime = NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshHeaderLastTimeText);
  // When no date is stored, the line is the prefix plus the "none" text, with no time-zone work.
  if (!date) return lastTime + NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshHeaderNoneLastDateText);
  auto zone = deviceTimeZone();
  Day then = dayOf(*date, *zone), today = dayOf(now, *zone);
  const char* pattern;
  std::string isToday;
  // The today pattern starts with a space that separates the time from the today text. Dates on
  // another day of the same year drop the year, and dates from other years keep it.
  if (then == today) {
    pattern = " HH:mm";
    isToday = NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshHeaderDateTodayText);
  } else if (then.year == today.year) {
    pattern = "MM-dd HH:mm";
  } else {
    pattern = "yyyy-MM-dd HH:mm";
  }
  return lastTime + isToday + formatDate(*date, pattern, *zone);
}

// Each title goes through setTitle, which also shows the title for the current state at once.
void ZQRefreshStateHeader::prepare() {
  ZQRefreshHeader::prepare();
  labelLeftInset_ = ZQRefreshLabelLeftInset;
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshHeaderIdleText), ZQRefreshStateIdle);
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshHeaderPullingText), ZQRefreshStatePulling);
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshHeaderRefreshingText), ZQRefreshStateRefreshing);
}

// The label is created and added as a subview on the first call. Later callers, including
// textWidth and placeSubviews, get the same label.
ui::LabelRef ZQRefreshStateHeader::lastUpdatedTimeLabel() {
  if (!timeLabel_) {
    timeLabel_ = UILabelZQRefresh::ZQ_label();
    addSubview(timeLabel_);
  }
  return timeLabel_;
}

// An absent title changes nothing, and the state's earlier title stays.
void ZQRefreshStateHeader::setTitle(const std::optional<std::string>& title, ZQRefreshControlState state) {
  if (!title) return;
  titles_.setTitle(title, state);
  titles_.show(*this, this->state());
}

// lastUpdatedTimeLabel runs even when the rebuild is skipped, so the label exists after this call.
void ZQRefreshStateHeader::setLastUpdatedTimeKey(const std::string& key) {
  ZQRefreshHeader::setLastUpdatedTimeKey(key);
  auto label = lastUpdatedTimeLabel();
  if (label->isHidden()) return;
  std::optional<double> date = lastUpdatedTime();
  label->setText(lastUpdatedTimeText_ ? lastUpdatedTimeText_(date) : lastUpdatedTimeLine(date, core::Clock::current().wallTime()));
}

// The title is swapped after the base class has taken the state. The time line is then rebuilt by
// passing the key back through setLastUpdatedTimeKey.
void ZQRefreshStateHeader::setState(ZQRefreshControlState newState) {
  if (newState == state()) return;
  ZQRefreshHeader::setState(newState);
  titles_.show(*this, newState);
  setLastUpdatedTimeKey(lastUpdatedTimeKey());
}

// Starts from the state label's width and widens it to the time label's width when that label is
// shown.
double ZQRefreshStateHeader::textWidth() {
  auto state = stateLabel();
  if (state->isHidden()) return 0;
  double width = UILabelZQRefresh::ZQ_textWith(*state);
  auto time = lastUpdatedTimeLabel();
  if (!time->isHidden()) width = std::max(width, UILabelZQRefresh::ZQ_textWith(*time));
  return width;
}

void ZQRefreshStateHeader::placeSubviews() {
  ZQRefreshHeader::placeSubviews();
  auto state = stateLabel();
  if (state->isHidden()) return;
  auto time = lastUpdatedTimeLabel();
  cg::Size size = bounds().size;
  // With only the state label shown, it fills the whole bounds.
  if (time->isHidden()) {
    if (state->constraints().empty()) state->setFrame(bounds());
    return;
  }
  // Example: at height 60 the state label covers y 0 to 30 and the time label y 30 to 60.
  if (state->constraints().empty()) state->setFrame({0, 0, size.width, size.height * 0.5});
  if (time->constraints().empty()) {
    double y = size.height * 0.5;
    time->setFrame({0, y, size.width, size.height - y});
  }
}
