// What every refresh control shares: the control states, the sizes and animation times, the
// observed scroll-view keys and the keys of the controls' texts.
#pragma once

#include <cstdint>

// The state of a header or footer.
enum ZQRefreshControlState : std::int64_t {
  ZQRefreshStateIdle = 1,         // at rest
  ZQRefreshStatePulling = 2,      // pulled far enough: letting go starts refreshing
  ZQRefreshStateRefreshing = 3,   // refreshing; the callback has been or is being delivered
  ZQRefreshStateWillRefresh = 4,  // asked to refresh while in no window; refreshes at the next draw
  ZQRefreshStateNoMoreData = 5,   // footers: the list is complete
};

inline constexpr double ZQRefreshHeaderHeight = 54.0;
inline constexpr double ZQRefreshFooterHeight = 44.0;
inline constexpr double ZQRefreshFastAnimationDuration = 0.25;
inline constexpr double ZQRefreshSlowAnimationDuration = 0.4;
inline constexpr double ZQRefreshLabelLeftInset = 25.0;
// How long the auto footer waits before it calls back once it started loading.
inline constexpr double ZQRefreshAutoFooterCallbackDelay = 0.5;

// Scroll-view keys the controls observe.
inline constexpr const char* ZQRefreshKeyPathContentOffset = "contentOffset";
inline constexpr const char* ZQRefreshKeyPathContentSize = "contentSize";
inline constexpr const char* ZQRefreshKeyPathPanState = "panGestureRecognizer.state";

// User-defaults key of the header's last refresh.
inline constexpr const char* ZQRefreshHeaderLastUpdatedTimeKey = "ZQRefreshHeaderLastUpdatedTimeKey";

// Text keys of the refresh bundle's language tables.
inline constexpr const char* ZQRefreshHeaderIdleText = "ZQRefreshHeaderIdleText";
inline constexpr const char* ZQRefreshHeaderPullingText = "ZQRefreshHeaderPullingText";
inline constexpr const char* ZQRefreshHeaderRefreshingText = "ZQRefreshHeaderRefreshingText";
inline constexpr const char* ZQRefreshAutoFooterIdleText = "ZQRefreshAutoFooterIdleText";
inline constexpr const char* ZQRefreshAutoFooterRefreshingText = "ZQRefreshAutoFooterRefreshingText";
inline constexpr const char* ZQRefreshAutoFooterNoMoreDataText = "ZQRefreshAutoFooterNoMoreDataText";
inline constexpr const char* ZQRefreshBackFooterIdleText = "ZQRefreshBackFooterIdleText";
inline constexpr const char* ZQRefreshBackFooterPullingText = "ZQRefreshBackFooterPullingText";
inline constexpr const char* ZQRefreshBackFooterRefreshingText = "ZQRefreshBackFooterRefreshingText";
inline constexpr const char* ZQRefreshBackFooterNoMoreDataText = "ZQRefreshBackFooterNoMoreDataText";
inline constexpr const char* ZQRefreshHeaderLastTimeText = "ZQRefreshHeaderLastTimeText";
inline constexpr const char* ZQRefreshHeaderDateTodayText = "ZQRefreshHeaderDateTodayText";
inline constexpr const char* ZQRefreshHeaderNoneLastDateText = "ZQRefreshHeaderNoneLastDateText";
