// ZQCouponsCell is one card of the coupon picker: the coupon's name, value, threshold, validity
// and kind, with a button that chooses it (enabled only for a coupon usable now). Its layout is
// the nib "ZQCouponsCell" of the SDK bundle.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "usercenter/pay/screens/ZQCouponsModel.h"

class ZQCouponsCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQCouponsCell)
  static constexpr const char* kReuseIdentifier = "ZQCouponsCell";

  ZQCouponsCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}

  void setModel(const std::shared_ptr<ZQCouponsModel>& model);
  std::shared_ptr<ZQCouponsModel> model() const { return model_; }
  // The card's button: hands the model to couponsBlock.
  void btnClick();

  std::function<void(const std::shared_ptr<ZQCouponsModel>&)> couponsBlock;

  std::weak_ptr<ui::Label> nameL, couponsL, moneyL, timeL, showL;
  std::weak_ptr<ui::Button> btn;
  std::weak_ptr<ui::View> bgView;

 private:
  std::shared_ptr<ZQCouponsModel> model_;
};
