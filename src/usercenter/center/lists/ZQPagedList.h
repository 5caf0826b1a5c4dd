// ZQPagedList is the paging every user-center list shares: a table with a pull-down refresh
// header and an automatic load-more footer, a form post of page 1 on refresh and of the next page
// on load-more, and an answer carrying "total_page", "now_page" and "lists". Each list screen
// owns one, tells it where to post and what to send, and keeps its rows in `dataSource`.
//
// Beyond the plain pattern it keeps the pages in order: a failed load-more gives its page back,
// no load-more is sent while a refresh runs, and an answer to a request older than the latest
// refresh is dropped, so rows of an old page or of another choice never mix in. A list of one
// account's rows is tied to its login: once that login ends it asks for nothing more and a late
// answer changes no row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http/SDPHTTPSessionManager.h"
#include "net/keyvalue/NSObjectZQKeyValue.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "ui/refresh/ZQRefreshAutoNormalFooter.h"
#include "ui/refresh/ZQRefreshNormalHeader.h"
#include "usercenter/account/session/ZQLoginTie.h"

class ZQPagedList : public std::enable_shared_from_this<ZQPagedList> {
 public:
  struct Setup {
    // The nibs of the bundle registered under their own names.
    std::vector<std::string> nibs;
    // The footer's title once every page is shown.
    std::string noMoreTitle;
    // Whether the first load runs through the header's refreshing state (else directly).
    bool beginRefreshing = true;
  };
  // Full URL of the next request (the path may depend on the screen's state).
  using URLBlock = std::function<std::string()>;
  // Form fields of a request for a page.
  using ParametersBlock = std::function<ns::Dictionary(std::uint64_t page)>;
  // A list keeps at most this many rows, however many pages it is shown; each answer gives at most
  // UserCenterReply::kMaxListEntries of them.
  static constexpr std::size_t kMaxRows = 1000;
  // Row models of one "lists" value (nil when it was not an array).
  using MapBlock = std::function<std::vector<objc::ObjectRef>(const ns::Value& lists)>;
  // A refresh answer, before the rows change (the server-open page reads "auto" here).
  using AnswerBlock = std::function<void(const ns::Value& answer)>;

  static std::shared_ptr<ZQPagedList> create(URLBlock url, ParametersBlock parameters, MapBlock map);
  ZQPagedList(URLBlock url, ParametersBlock parameters, MapBlock map);
  void setRefreshAnswerBlock(AnswerBlock block) { refreshAnswer_ = std::move(block); }
  // Ties the list to the login whose rows it shows (untied lists show rows of the game).
  void tieTo(ZQLoginTie login) {
    login_ = std::move(login);
    tied_ = true;
  }
  // The screen whose blocks the list calls, held weakly through a token that ends with it (a
  // screen's constructor, where the blocks are made, cannot hand out the screen itself). A list
  // handed out may outlive its screen: once the screen has gone the list asks nothing and takes
  // no answer, so none of its blocks runs on a screen that is gone.
  void ownedBy(std::weak_ptr<const void> screen) {
    owner_ = std::move(screen);
    owned_ = true;
  }
  // The login the list is tied to.
  const ZQLoginTie& login() const { return login_; }

  // The screen's HTTP client: form posts, JSON answers also when served as text/html.
  std::shared_ptr<SDPHTTPSessionManager> manager();

  // Styles the table, registers the nibs, installs header and footer with the target's
  // "loadNewData" and "loadMoreData" actions, and starts the first load.
  void setUpTable(const ui::TableViewRef& table, const objc::ObjectRef& target, const Setup& setup);

  void loadNewData();
  void loadMoreData();
  // Refreshes through the header after the screen changed what it asks for. A refresh already
  // on its way asked for the old choice, so a new one is sent at once and supersedes it (the
  // header, refreshing already, would ignore a second start).
  void beginRefreshing();
  void checkFooterState();

  const std::vector<objc::ObjectRef>& dataSource() const { return dataSource_; }
  template <class Model>
  std::shared_ptr<Model> row(long index) const {
    if (index < 0 || index >= static_cast<long>(dataSource_.size())) return nullptr;
    return std::dynamic_pointer_cast<Model>(dataSource_[static_cast<std::size_t>(index)]);
  }
  std::uint64_t currentPage() const { return currentPage_; }
  std::uint64_t totalPage() const { return totalPage_; }
  ui::TableViewRef tableView() const { return table_.lock(); }
  std::shared_ptr<ZQRefreshNormalHeader> header() const;
  std::shared_ptr<ZQRefreshAutoNormalFooter> footer() const;

  // Models of the class mapped from a "lists" value; entries that are not objects are skipped.
  template <class Model>
  static MapBlock mapTo();

  // The height the lists' tables take: the screen's height less `reserved`, less the bottom
  // bar (83 on screens with a bottom safe area, else 44), less 44 more in portrait.
  static double tableHeight(double reserved);

 private:
  void send(std::uint64_t page, bool refresh);
  // Whether the list may still ask and take answers: its screen is there, and it is untied or its
  // login lasts.
  bool ownerLasts() const { return (!owned_ || !owner_.expired()) && (!tied_ || login_.lasts()); }
  // Stops the header's or footer's spinner of a request that will bring nothing.
  void stopSpinning(bool refresh);
  void takeCounters(const ns::Value& answer);

  URLBlock url_;
  ParametersBlock parameters_;
  MapBlock map_;
  AnswerBlock refreshAnswer_;
  std::shared_ptr<SDPHTTPSessionManager> manager_;
  std::weak_ptr<ui::TableView> table_;
  std::vector<objc::ObjectRef> dataSource_;
  std::uint64_t currentPage_ = 0;
  std::uint64_t totalPage_ = 0;
  // Counts refreshes sent; an answer carries the count of its time.
  std::uint64_t refreshGeneration_ = 0;
  // Leaves sideways swipes on the list to a pager around it.
  std::shared_ptr<ui::GestureRecognizerDelegate> sidewaysPans_;
  bool refreshRunning_ = false;
  ZQLoginTie login_;
  bool tied_ = false;
  std::weak_ptr<const void> owner_;
  bool owned_ = false;
};

template <class Model>
ZQPagedList::MapBlock ZQPagedList::mapTo() {
  return [](const ns::Value& lists) {
    std::vector<objc::ObjectRef> rows;
    if (!lists.isArray()) return rows;
    for (const ns::Value& entry : lists.array()->values()) {
      if (!entry.isDictionary()) continue;
      if (auto model = kv_objectWithKeyValues(Model::class_(), entry)) rows.push_back(model);
    }
    return rows;
  };
}
