// ZQPayNoticeView is the result card the pay center shows over a dimmed cover after a web or
// wallet payment: the state text, a button back to the game and one to the operator's box app.
// Either button hands the card's outcome (error or none, and the message for the game) to the
// pay center's handler. Its layout is the nib "ZQPayNoticeView" of the SDK bundle.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class ZQPayNoticeView : public ui::View {
 public:
  OBJC_CLASS(ZQPayNoticeView)
  using Block = std::function<void(const ns::ErrorRef& payError, const std::string& payStatus)>;

  void awakeFromNib() override;
  // Back to the game: the card leaves its cover, then the handler runs.
  void doCancel();
  // The box app: the handler runs (it removes the cover with the card).
  void doGo();

  // Null: paid. Otherwise failed or not yet confirmed.
  ns::ErrorRef payError;
  // The message for the game when the card closes.
  std::string payStatus;
  Block goToGameBlock;
  Block goToApplyBlock;

  ui::LabelRef statusL() const { return statusL_.lock(); }
  void setStatusL(const ui::LabelRef& label) { statusL_ = label; }

 private:
  std::weak_ptr<ui::Label> statusL_;
};
